# Windows x86-64 with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
# One static tarifex.exe, no MinGW DLLs beside it. The tests run under Wine
# (wine64), with a Wine prefix of their own in the build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARIFEX_MINGW x86_64-w64-mingw32)

# The posix thread model: GoogleTest and std::thread need it.
set(CMAKE_C_COMPILER ${TARIFEX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARIFEX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TARIFEX_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TARIFEX_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# A release program without its symbols: a third of the size.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Debian's /usr/bin/wine wrapper asks for wine32 on every start; the 64-bit
# loader is all a 64-bit program needs.
find_program(TARIFEX_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TARIFEX_WINE NAMES wine64 wine)
if(TARIFEX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDLLOVERRIDES=mscoree,mshtml= ${TARIFEX_WINE})
endif()
