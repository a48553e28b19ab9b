# Fails unless every DLL that EXE imports from is one that every Windows
# has: no MinGW runtime (libstdc++, libgcc, winpthread) may be needed.
# Usage: cmake -DOBJDUMP=... -DEXE=... -P check-imports.cmake

cmake_minimum_required(VERSION 3.25)

set(system_dlls
  kernel32.dll msvcrt.dll user32.dll advapi32.dll shell32.dll ntdll.dll
  gdi32.dll ole32.dll ws2_32.dll)

execute_process(COMMAND ${OBJDUMP} -p ${EXE}
  OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed: ${status}")
endif()

string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "no import table found in ${EXE}")
endif()
set(foreign "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  message(STATUS "imports ${dll}")
  string(TOLOWER "${dll}" lower)
  if(NOT lower IN_LIST system_dlls)
    list(APPEND foreign "${dll}")
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${EXE} needs DLLs that Windows does not have: ${foreign}")
endif()
