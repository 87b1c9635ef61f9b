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

# Where the 32-bit programs cannot run here, they run in a QEMU guest (tests/guest/guest.py): the
# tests are planned here, run there by the fixture test win32_guest, and each reports its result
# from the guest under its own name. TARNIK_NO_EMULATOR=1 at configure time leaves the emulator
# out: the tests are then skipped with the reason, as on a machine without one.
#
# The crafted machines with a physical adapter need one that this machine lends them
# (TARNIK_SPARE_ADAPTER, read when configuring); where it has none to lend, the tests that need
# one (NEEDS_SPARE_ADAPTER) run in the guest, which has a second adapter, and the others here:
# TARNIK_GUEST_FOR_ADAPTER.
set(TARNIK_WINE_GUEST OFF)
set(TARNIK_GUEST_FOR_ADAPTER OFF)
set(guest_why "")
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT "$ENV{TARNIK_NO_EMULATOR}" MATCHES "^(1|ON|on|yes|true)$")
  if(TARNIK_WINE_SKIP_REASON)
    set(TARNIK_WINE_GUEST ON)
    set(guest_scope all)
    set(guest_why "this machine does not run 32-bit programs")
  elseif("$ENV{TARNIK_SPARE_ADAPTER}" STREQUAL "")
    set(TARNIK_GUEST_FOR_ADAPTER ON)
    set(guest_scope spare-adapter)
    set(guest_why "this machine has no physical adapter to lend to a crafted machine (TARNIK_SPARE_ADAPTER)")
  endif()
endif()
if(guest_why)
  set(TARNIK_GUEST_SCRIPT ${PROJECT_SOURCE_DIR}/tests/guest/guest.py)
  set(TARNIK_GUEST_DIR ${CMAKE_BINARY_DIR}/guest)
  file(REMOVE_RECURSE ${TARNIK_GUEST_DIR}/plan) # tests planned by an earlier configure
  file(WRITE ${TARNIK_GUEST_DIR}/config.json "{
  \"qemu\": \"qemu-system-x86_64\", \"busybox\": \"/bin/busybox\",
  \"kernel_dir\": \"${PROJECT_SOURCE_DIR}/build/guest\", \"prefix\": \"${TARNIK_WINE_PREFIX}\",
  \"loader\": \"${TARNIK_WINE_LOADER}\", \"loader64\": \"/usr/lib/wine/wine64\",
  \"wine_script\": \"${PROJECT_SOURCE_DIR}/scripts/wine.py\", \"why\": \"${guest_why}\",
  \"scope\": \"${guest_scope}\"
}
")
  if(TARNIK_WINE_GUEST)
    message("They run in a QEMU guest instead, when the tests run (TARNIK_NO_EMULATOR=1 turns that off).")
  else()
    message("The 32-bit tests that need a physical adapter to lend run in a QEMU guest that has one: "
      "${guest_why}. TARNIK_NO_EMULATOR=1 turns that off.")
  endif()
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT TARNIK_WINE_SKIP_REASON AND "$ENV{TARNIK_SPARE_ADAPTER}" STREQUAL "")
  # TARNIK_NO_EMULATOR: those tests say why they are skipped.
  set(TARNIK_SPARE_ADAPTER_SKIP_REASON
    "no physical adapter to lend to a crafted machine here (TARNIK_SPARE_ADAPTER), and no QEMU guest (TARNIK_NO_EMULATOR is set)")
endif()

# One planned test for the guest: NAME, its PHASE (setup, test or cleanup), its KIND (plain, or
# gtest: a GoogleTest program run once with all its cases), its LANE (window: in the run's shared
# session and display; the others may run meanwhile in a session of their own) and its command,
# run in this folder.
function(tarnik_guest_plan name phase kind lane)
  set(arguments "")
  foreach(argument IN LISTS ARGN)
    string(REPLACE "\\" "\\\\" argument "${argument}")
    string(REPLACE "\"" "\\\"" argument "${argument}")
    list(APPEND arguments "\"${argument}\"")
  endforeach()
  list(JOIN arguments ", " arguments)
  file(GENERATE OUTPUT ${TARNIK_GUEST_DIR}/plan/${name}.json CONTENT "{\"name\": \"${name}\", \
\"phase\": \"${phase}\", \"kind\": \"${kind}\", \"lane\": \"${lane}\", \"cwd\": \"${CMAKE_CURRENT_BINARY_DIR}\", \
\"command\": [${arguments}]}\n")
endfunction()

# tarnik_wine_test(NAME name [PHASE setup|cleanup] [LANE window] [NEEDS_SPARE_ADAPTER] COMMAND ...):
# a test that runs under Wine in the build's session (PHASE: the test that starts or ends that
# session), in the QEMU guest where this machine cannot run the build's programs (or, for
# NEEDS_SPARE_ADAPTER, has no adapter to lend), or else the same name reported as skipped with
# the reason. LANE window: the test needs the guest's shared session and display.
function(tarnik_wine_test)
  cmake_parse_arguments(arg "NEEDS_SPARE_ADAPTER" "NAME;PHASE;LANE" "COMMAND" ${ARGN})
  if(TARNIK_GUEST_FOR_ADAPTER AND (arg_PHASE OR arg_NEEDS_SPARE_ADAPTER))
    # The guest has a session of its own to start and end; the test itself runs only there.
    set(phase test)
    if(arg_PHASE)
      set(phase ${arg_PHASE})
    endif()
    tarnik_guest_plan(${arg_NAME} ${phase} plain "${arg_LANE}" ${arg_COMMAND})
    if(arg_NEEDS_SPARE_ADAPTER)
      add_test(NAME ${arg_NAME}
        COMMAND ${TARNIK_HOST_PYTHON3} -S ${TARNIK_GUEST_SCRIPT} report ${CMAKE_BINARY_DIR} ${arg_NAME})
      set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_REQUIRED win32_guest SKIP_RETURN_CODE 77)
      return()
    endif()
  endif()
  if(arg_NEEDS_SPARE_ADAPTER AND TARNIK_SPARE_ADAPTER_SKIP_REASON AND NOT TARNIK_WINE_GUEST)
    add_test(NAME ${arg_NAME} COMMAND sh -c "echo \"skipped: $1\"; exit 77" sh "${TARNIK_SPARE_ADAPTER_SKIP_REASON}")
    set_tests_properties(${arg_NAME} PROPERTIES SKIP_RETURN_CODE 77)
    return()
  endif()
  if(TARNIK_WINE_GUEST)
    set(phase test)
    if(arg_PHASE)
      set(phase ${arg_PHASE})
    endif()
    tarnik_guest_plan(${arg_NAME} ${phase} plain "${arg_LANE}" ${arg_COMMAND})
    # -S: a report needs the standard library alone, and site's start would cost more than it.
    add_test(NAME ${arg_NAME}
      COMMAND ${TARNIK_HOST_PYTHON3} -S ${TARNIK_GUEST_SCRIPT} report ${CMAKE_BINARY_DIR} ${arg_NAME})
    set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_REQUIRED win32_guest SKIP_RETURN_CODE 77)
  elseif(TARNIK_WINE_SKIP_REASON)
    if(NOT arg_PHASE)
      add_test(NAME ${arg_NAME} COMMAND sh -c "echo \"skipped: $1\"; exit 77" sh "${TARNIK_WINE_SKIP_REASON}")
      set_tests_properties(${arg_NAME} PROPERTIES SKIP_RETURN_CODE 77)
    endif()
  else()
    add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
    if(arg_PHASE STREQUAL "setup")
      set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
    elseif(arg_PHASE STREQUAL "cleanup")
      set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_CLEANUP wine)
    else()
      set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_REQUIRED wine)
    endif()
  endif()
endfunction()

# The GoogleTest program TARGET in the guest: run there once with all its cases; its cases are
# listed there when ctest starts (only after the program changed) and each case is a test here,
# named as gtest_discover_tests names it, that reports its result from the program's XML.
function(tarnik_guest_gtest target)
  tarnik_guest_plan(${target} test gtest "" $<TARGET_FILE:${target}>)
  set(tests ${CMAKE_CURRENT_BINARY_DIR}/${target}_guest_tests.cmake)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_guest_include.cmake)
  file(WRITE ${script} "execute_process(COMMAND [==[${TARNIK_HOST_PYTHON3}]==] [==[${TARNIK_GUEST_SCRIPT}]==] list \
[==[${CMAKE_BINARY_DIR}]==] ${target} [==[${tests}]==])
include([==[${tests}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
