# Cross-builds tobrin.exe for 64-bit Windows with Debian's MinGW-w64
# (package g++-mingw-w64-x86-64-posix):
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   cmake --build build-win
#
# The tests it builds run under Wine, when Wine is installed.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOBRIN_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model: GoogleTest wants std::mutex and friends, which the
# win32 model of this compiler release lacks.
find_program(CMAKE_C_COMPILER NAMES ${TOBRIN_MINGW_PREFIX}-gcc-posix ${TOBRIN_MINGW_PREFIX}-gcc
             REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TOBRIN_MINGW_PREFIX}-g++-posix ${TOBRIN_MINGW_PREFIX}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TOBRIN_MINGW_PREFIX}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${TOBRIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Linked statically: otherwise the programs need libstdc++-6.dll,
# libgcc_s_seh-1.dll and libwinpthread-1.dll beside them and do not start on
# a machine without this compiler. Statically linked, they import system DLLs
# only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The built test programs run through Wine, found on the PATH when the
# project is configured (Debian's wine package names it "wine"), by way of
# wine-run.sh, which keeps Wine's services from holding CTest's pipes.
find_program(TOBRIN_WINE NAMES wine wine64)
if(TOBRIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${TOBRIN_WINE})
endif()
