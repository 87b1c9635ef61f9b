# What the two mingw-w64 toolchain files share; each sets TARNIK_MINGW (the target triplet),
# CMAKE_SYSTEM_PROCESSOR and TARNIK_WINE_LOADER before including this file.
set(CMAKE_SYSTEM_NAME Windows)

# The win32 thread model needs no winpthread DLL.
find_program(CMAKE_C_COMPILER NAMES ${TARNIK_MINGW}-gcc-win32 ${TARNIK_MINGW}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TARNIK_MINGW}-g++-win32 ${TARNIK_MINGW}-g++ REQUIRED)
set(CMAKE_RC_COMPILER ${TARNIK_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARNIK_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under the Wine loader of their own word size, in the build's prefix.
find_program(TARNIK_HOST_PYTHON3 python3 REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/Interpreter.cmake)
tarnik_interpreter_itself(TARNIK_HOST_PYTHON3)
set(TARNIK_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# Quiet and without the Mono and Gecko installers, as scripts/wine.py runs Wine programs, set by
# env: every test case starts the emulator, and an interpreter's start would cost more than the case.
find_program(TARNIK_ENV env REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNIK_ENV} WINELOADER=${TARNIK_WINE_LOADER} WINEPREFIX=${TARNIK_WINE_PREFIX}
  WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${TARNIK_WINE_LOADER})
