# Makes the scratch Wine prefix PREFIX once; later runs find it ready.
# Usage: cmake -DWINE=... -DWINESERVER=... -DPREFIX=... -P wine-prefix.cmake

cmake_minimum_required(VERSION 3.25)

if(EXISTS ${PREFIX}/system.reg)
  return()
endif()
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${WINE} wineboot -i
  INPUT_FILE /dev/null
  RESULT_VARIABLE status
  TIMEOUT 300)
# The registry files are written when the server stops.
execute_process(COMMAND ${WINESERVER} -w TIMEOUT 120)
if(NOT status EQUAL 0 OR NOT EXISTS ${PREFIX}/system.reg)
  file(REMOVE_RECURSE ${PREFIX})
  message(FATAL_ERROR "wineboot could not prepare ${PREFIX}: ${status}")
endif()
