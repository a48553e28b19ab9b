# Fails unless EXE is a static executable: it must run on any x86-64 Linux,
# whatever C and C++ libraries that system has, so it may need no shared
# library at all, not even the dynamic loader.
# Usage: cmake -DEXE=... -P check-static.cmake

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND file -b ${EXE}
  OUTPUT_VARIABLE kind RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "file cannot tell what ${EXE} is")
endif()
message(STATUS "${EXE}: ${kind}")
if(NOT kind MATCHES "^ELF 64-bit .*x86-64.*, statically linked"
   OR kind MATCHES "dynamic|interpreter")
  message(FATAL_ERROR "${EXE} is not a static x86-64 executable: ${kind}")
endif()

# ldd fails on a file that names no shared library.
execute_process(COMMAND ldd ${EXE}
  OUTPUT_VARIABLE libraries ERROR_VARIABLE libraries RESULT_VARIABLE status)
message(STATUS "ldd: ${libraries}")
if(status EQUAL 0 OR NOT libraries MATCHES "not a dynamic executable")
  message(FATAL_ERROR "ldd finds shared libraries in ${EXE}: ${libraries}")
endif()
