# Makes the scratch Wine prefix PREFIX once, and for the runs as the user
# nobody a copy NOBODY_PREFIX that nobody owns (when NOBODY_PREFIX is not
# empty); later runs find them ready.
# Usage: cmake -DWINE=... -DWINESERVER=... -DPREFIX=... [-DNOBODY_PREFIX=...]
#        -P wine-prefix.cmake

cmake_minimum_required(VERSION 3.25)

set(nobody 65534)

function(make_nobody_prefix)
  if(NOT NOBODY_PREFIX OR EXISTS ${NOBODY_PREFIX}/system.reg)
    return()
  endif()
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT uid EQUAL 0)
    message(STATUS "not root: no prefix for runs as nobody")
    return()
  endif()
  file(REMOVE_RECURSE ${NOBODY_PREFIX})
  execute_process(COMMAND cp -a ${PREFIX} ${NOBODY_PREFIX}
                  COMMAND_ERROR_IS_FATAL ANY)
  # The name of the server's folder belongs to the prefix's owner.
  file(REMOVE ${NOBODY_PREFIX}/wineserver)
  execute_process(COMMAND chown -R ${nobody}:${nobody} ${NOBODY_PREFIX}
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if(EXISTS ${PREFIX}/system.reg)
  make_nobody_prefix()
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
make_nobody_prefix()
