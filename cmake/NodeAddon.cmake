# The Node-API addon of the npm package, one for each preset from the one source node/addon.c:
#
#   tarnik_node_platform(OUT)   Node's name of this build's platform and processor
#                               (process.platform-process.arch: linux-x64, win32-ia32 ...)
#   tarnik_node_tools()         the npm tools the build and the tests use (node-api-headers,
#                               typescript), installed by `npm ci` from node/tools/package-lock.json
#                               into TARNIK_NODE_TOOLS, the build folder's node-tools/
#   tarnik_node_addon()         the target tarnik_node_addon: TARNIK_NODE_PREBUILD, that is
#                               node/prebuilds/<platform>-<arch>/tarnik-hwid.node in the build
#                               folder, linking the library's static archive, so that nothing
#                               else of ours is needed beside it (on Linux: libc, libstdc++, libgcc_s)
#
# A new platform needs only its name in tarnik_node_platform and a preset; the package
# (scripts/npm_package.py) takes every prebuild of the build folders it is given.

function(tarnik_node_platform out)
  if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(name win32-x64)
    else()
      set(name win32-ia32)
    endif()
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    set(name linux-x64)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(name linux-arm64)
  else()
    message(FATAL_ERROR "No Node name for ${CMAKE_SYSTEM_NAME} on ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

function(tarnik_node_tools)
  set(tools ${CMAKE_BINARY_DIR}/node-tools)
  set(lock ${PROJECT_SOURCE_DIR}/node/tools/package-lock.json)
  set(stamp ${tools}/node_modules/.package-lock.json)
  # Pinned versions, each checked against the integrity its lock file holds; no install script
  # runs. The second build takes them from npm's cache.
  add_custom_command(OUTPUT ${stamp} ${tools}/node_modules/node-api-headers/include/node_api.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${tools}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/node/tools/package.json ${lock} ${tools}
    COMMAND ${TARNIK_NPM} ci --ignore-scripts --no-audit --no-fund --prefer-offline --loglevel=error
    WORKING_DIRECTORY ${tools}
    DEPENDS ${lock} ${PROJECT_SOURCE_DIR}/node/tools/package.json
    COMMENT "Installing the npm tools of the Node package (npm ci)" VERBATIM)
  add_custom_target(tarnik_node_tools DEPENDS ${stamp})
  set(TARNIK_NODE_TOOLS ${tools} PARENT_SCOPE)
endfunction()

function(tarnik_node_addon)
  tarnik_node_platform(platform)
  set(dir ${CMAKE_BINARY_DIR}/node/prebuilds/${platform})
  add_library(tarnik_node_addon MODULE ${PROJECT_SOURCE_DIR}/node/addon.c)
  add_dependencies(tarnik_node_addon tarnik_node_tools tarnik_hwid_static)
  # Strict C: `napi.typeof` is a field, not GNU's keyword.
  set_target_properties(tarnik_node_addon PROPERTIES C_STANDARD 11 C_EXTENSIONS OFF
    PREFIX "" OUTPUT_NAME tarnik-hwid SUFFIX .node LIBRARY_OUTPUT_DIRECTORY ${dir} RUNTIME_OUTPUT_DIRECTORY ${dir}
    C_VISIBILITY_PRESET hidden LINKER_LANGUAGE CXX)
  target_include_directories(tarnik_node_addon PRIVATE ${TARNIK_NODE_TOOLS}/node_modules/node-api-headers/include)
  target_link_libraries(tarnik_node_addon PRIVATE tarnik_hwid_api)
  target_compile_definitions(tarnik_node_addon PRIVATE TARNIK_HWID_STATIC)
  # The archive itself, not the target: its interface would bring the shared libmd, and the
  # addon carries everything it needs but the C library (and, on Windows, system DLLs).
  target_link_libraries(tarnik_node_addon PRIVATE $<TARGET_FILE:tarnik_hwid_static>)
  if(WIN32)
    # Node-API comes from the loading program at run time (node/addon.c): no import library.
    target_link_options(tarnik_node_addon PRIVATE -Wl,--exclude-all-symbols)
  else()
    find_library(TARNIK_LIBMD_STATIC NAMES libmd.a REQUIRED)
    target_link_libraries(tarnik_node_addon PRIVATE ${TARNIK_LIBMD_STATIC})
    # Only Node's entry points are exported. The C++ runtime is the system's, which node itself
    # loads: linked statically, GCC 12's would ask for glibc 2.36 (arc4random, _dl_find_object),
    # shared it asks for 2.33 and GCC 11's libstdc++, so the addon loads on Ubuntu 22.04 and
    # RHEL 9 too (node_linux checks these floors).
    target_link_options(tarnik_node_addon PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/node/addon.map $<$<CONFIG:Release>:-s>)
    set_property(TARGET tarnik_node_addon APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/node/addon.map)
  endif()
  set(TARNIK_NODE_PREBUILD ${dir}/tarnik-hwid.node PARENT_SCOPE)
endfunction()
