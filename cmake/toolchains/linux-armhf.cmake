# Linux armhf (Raspberry Pi OS 32-bit, Debian armhf) with Debian's cross compiler
# g++-arm-linux-gnueabihf. The tests run under qemu-user (qemu-arm) with the
# cross libc of /usr/arm-linux-gnueabihf.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# The Debian package's architecture and dependencies: the program needs
# GLIBC_2.34 and GCC_3.5 symbols at most (make dist checks).
set(TARIFEX_DEB_ARCH armhf)
set(TARIFEX_DEB_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.5)")

set(TARIFEX_SYSROOT /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH ${TARIFEX_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TARIFEX_QEMU qemu-arm)
if(TARIFEX_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARIFEX_QEMU} -L ${TARIFEX_SYSROOT})
endif()
