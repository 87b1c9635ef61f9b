# 64-bit ARM Linux with Debian's cross compiler (gcc-aarch64-linux-gnu) and the :arm64 multiarch
# libraries (libmd-dev:arm64); programs built here run under QEMU's user mode.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TARNIK_TRIPLET aarch64-linux-gnu)
set(CMAKE_LIBRARY_ARCHITECTURE ${TARNIK_TRIPLET})

find_program(CMAKE_C_COMPILER ${TARNIK_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER ${TARNIK_TRIPLET}-g++ REQUIRED)

# The multiarch libraries and headers are under / (/usr/lib/aarch64-linux-gnu): never the build
# machine's own programs' libraries, which sit in /usr/lib/x86_64-linux-gnu.
set(CMAKE_FIND_ROOT_PATH /usr/${TARNIK_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake /lib/x86_64-linux-gnu)
# pkg-config reads the target's .pc files; Qt's tools (moc, rcc) are the build machine's (Debian's
# qt6-base-dev beside qt6-base-dev:arm64), for the window where it is built (-DTARNIK_UI=ON).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TARNIK_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(QT_HOST_PATH /usr CACHE PATH "Where the build machine's Qt tools are")

# qemu-user: Debian's qemu-user-static or qemu-user. -L /: the dynamic loader, the C library and
# the rest from the multiarch packages (libc6:arm64, libstdc++6:arm64, libmd0:arm64), as on an
# arm64 Debian. Not the cross compiler's copies in /usr/aarch64-linux-gnu: the loader there is of
# another build than the multiarch libc.so.6 it finds first, and the pair hangs in pthread_create.
find_program(TARNIK_QEMU NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(TARNIK_QEMU_SYSROOT /)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNIK_QEMU} -L ${TARNIK_QEMU_SYSROOT})
