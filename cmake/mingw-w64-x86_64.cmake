# Cross build for 64-bit Windows with Debian's mingw-w64 compiler (g++-mingw-w64-x86-64):
#   cmake --preset windows && cmake --build --preset windows
# The executables are linked statically, so korvex.exe, talben.exe and shp2bmp.exe run on a
# Windows machine (or under wine) without any DLL from the compiler beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PG2_MINGW_TRIPLET x86_64-w64-mingw32)
# Debian ships the compiler in two thread models; the tools start no threads, so either
# serves. The posix one is preferred when both are present.
find_program(CMAKE_CXX_COMPILER
    NAMES ${PG2_MINGW_TRIPLET}-g++-posix ${PG2_MINGW_TRIPLET}-g++-win32 ${PG2_MINGW_TRIPLET}-g++
    REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${PG2_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
