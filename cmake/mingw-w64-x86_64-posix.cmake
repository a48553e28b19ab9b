# Cross-builds the Windows installer with Debian's MinGW-w64 compilers (the
# -posix thread model, which the C++ standard library's threads need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOLM_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOLM_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOLM_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TOLM_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${TOLM_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${TOLM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The player's machine has no MinGW runtime: libgcc, libstdc++ and
# winpthread go into the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs built here run under Wine.
find_program(TOLM_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TOLM_WINE64 NAMES wine64 wine)
if(TOLM_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLM_WINE64})
endif()
