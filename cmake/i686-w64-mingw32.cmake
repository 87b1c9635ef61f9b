# 32-bit Windows with mingw-w64; programs built here run under 32-bit Wine.
set(TARNIK_MINGW i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARNIK_WINE_LOADER /usr/lib/wine/wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
