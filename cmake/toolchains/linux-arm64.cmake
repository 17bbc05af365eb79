# Linux arm64 (Raspberry Pi OS 64-bit, Debian arm64) with Debian's cross compiler
# g++-aarch64-linux-gnu. The tests run under qemu-user (qemu-aarch64) with the
# cross libc of /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The Debian package's architecture and dependencies: the program needs
# GLIBC_2.34 and GCC_3.0 symbols at most (make dist checks).
set(TARIFEX_DEB_ARCH arm64)
set(TARIFEX_DEB_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0)")

set(TARIFEX_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${TARIFEX_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TARIFEX_QEMU qemu-aarch64)
if(TARIFEX_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARIFEX_QEMU} -L ${TARIFEX_SYSROOT})
endif()
