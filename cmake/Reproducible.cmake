# Two builds of one commit give the same files byte for byte, wherever and whenever they are made:
# no build folder in the programs, and every time stamp the build writes (Qt resources, man pages,
# the package's files) is the commit's time. SOURCE_DATE_EPOCH from the environment wins; without
# it, the last commit's time. Outside a git checkout, with neither, times are the build's own.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(TARNIK_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE TARNIK_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT TARNIK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  set(TARNIK_SOURCE_DATE_EPOCH "")
endif()

if(TARNIK_SOURCE_DATE_EPOCH)
  # Every build-time tool (rcc, scdoc) runs with it. Part of each command line, so a new commit
  # date runs them again.
  set_property(GLOBAL PROPERTY RULE_LAUNCH_CUSTOM
    "${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${TARNIK_SOURCE_DATE_EPOCH}")
endif()

# Source and build folders are left out of everything compiled. The build folder lies inside the
# source folder; GCC tries the last given map first.
add_compile_options(
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
  -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
if(WIN32)
  # No link time in the PE header.
  add_link_options(-Wl,--no-insert-timestamp)
endif()
