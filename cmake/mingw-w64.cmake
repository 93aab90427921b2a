# SPDX-License-Identifier: MIT
# What both mingw-w64 toolchain files share: Debian's cross-compilers of the
# posix thread model for ${SORANE_MINGW_TRIPLET}, linked static, run under
# wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${SORANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SORANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${SORANE_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${SORANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# No DLL of the compiler's to find at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Tests and test discovery run the programs under wine.
find_program(WINE_PROGRAM wine)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()
