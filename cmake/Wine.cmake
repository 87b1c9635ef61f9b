# Whether this machine runs the build's programs under Wine. Some kernels refuse 32-bit programs,
# so the 32-bit loader cannot start there at all; the tests that need it are then registered as
# skipped, with the reason, under the names they have elsewhere. TARNIK_PRETEND_NO_32BIT=1 in the
# environment of the configure step makes a machine that runs them behave like one that does not.
set(TARNIK_WINE_SKIP_REASON "")
execute_process(COMMAND ${TARNIK_WINE_LOADER} --version
  RESULT_VARIABLE loader_result OUTPUT_QUIET ERROR_QUIET)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND "$ENV{TARNIK_PRETEND_NO_32BIT}" MATCHES "^(1|ON|on|yes|true)$")
  set(TARNIK_WINE_SKIP_REASON
    "this machine does not run 32-bit programs (TARNIK_PRETEND_NO_32BIT is set)")
elseif(NOT loader_result STREQUAL "0")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(TARNIK_WINE_SKIP_REASON "this machine does not run 32-bit programs")
  else()
    set(TARNIK_WINE_SKIP_REASON "the Wine loader cannot start")
  endif()
  string(APPEND TARNIK_WINE_SKIP_REASON " (${TARNIK_WINE_LOADER} cannot start)")
endif()
if(TARNIK_WINE_SKIP_REASON)
  message("The tests that run ${CMAKE_SYSTEM_PROCESSOR} programs under Wine are skipped: "
    "${TARNIK_WINE_SKIP_REASON}. The checks that need no Wine still run.")
endif()

# tarnik_wine_test(NAME name COMMAND ...): a test that runs under Wine in the build's session, or,
# where Wine cannot run this build's programs, the same name reported as skipped with the reason.
function(tarnik_wine_test)
  cmake_parse_arguments(arg "" "NAME" "COMMAND" ${ARGN})
  if(TARNIK_WINE_SKIP_REASON)
    add_test(NAME ${arg_NAME} COMMAND sh -c "echo \"skipped: $1\"; exit 77" sh "${TARNIK_WINE_SKIP_REASON}")
    set_tests_properties(${arg_NAME} PROPERTIES SKIP_RETURN_CODE 77)
  else()
    add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
    set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()
