# The scratch Wine prefix of the tests and the benchmark, and Wine's server
# for a test run.
# Usage: cmake -DWINE=... -DWINESERVER=... -DPREFIX=... [-DACTION=...]
#        [-DNOBODY_PREFIX=...] -P wine-prefix.cmake
# ACTION:
#   make   (the default) makes PREFIX once; later calls find it ready. Two
#          at once (two builds' tests) take turns.
#   start  makes PREFIX, then starts its server to stay until `stop` (or
#          five minutes after its last program, when a test run stopped
#          early), and Wine's own processes (services, devices) with it,
#          so that no test starts them inside its own process group or
#          hands them its output. With NOBODY_PREFIX, as root: a fresh copy of PREFIX that
#          the user nobody owns, there (a scratch folder nobody can reach
#          wherever the build lies), and its server, run as nobody.
#   stop   stops the servers and removes the copy of NOBODY_PREFIX.

cmake_minimum_required(VERSION 3.25)

set(nobody 65534)
if(NOT ACTION)
  set(ACTION make)
endif()
set(as_nobody setpriv --reuid=${nobody} --regid=${nobody} --clear-groups
    env WINEPREFIX=${NOBODY_PREFIX})

function(make_prefix)
  file(LOCK ${PREFIX}.lock TIMEOUT 600)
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
endfunction()

# Starts the server of the prefix that the environment names (through the
# words `user` before the command) to stay, and Wine's own processes. Their
# standard files are the null device: a pipe left open in them would keep
# the caller waiting.
function(start_server)
  execute_process(COMMAND ${ARGN} ${WINESERVER} -p300
    INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null
    RESULT_VARIABLE status)
  # 2: a server is already running for the prefix.
  if(NOT status EQUAL 0 AND NOT status EQUAL 2)
    message(FATAL_ERROR "the Wine server could not be started: ${status}")
  endif()
  execute_process(COMMAND ${ARGN} ${WINE} cmd /c exit
    INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null
    RESULT_VARIABLE status TIMEOUT 120)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Wine could not start a program: ${status}")
  endif()
endfunction()

function(stop_server)
  execute_process(COMMAND ${ARGN} ${WINESERVER} -k
    OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${ARGN} ${WINESERVER} -w TIMEOUT 60
    OUTPUT_QUIET ERROR_QUIET)
endfunction()

function(nobody_possible out)
  set(${out} OFF PARENT_SCOPE)
  if(NOT NOBODY_PREFIX)
    return()
  endif()
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid EQUAL 0)
    set(${out} ON PARENT_SCOPE)
  else()
    message(STATUS "not root: no prefix for runs as nobody")
  endif()
endfunction()

function(make_nobody_prefix)
  file(REMOVE_RECURSE ${NOBODY_PREFIX})
  get_filename_component(parent ${NOBODY_PREFIX} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  execute_process(COMMAND cp -a ${PREFIX} ${NOBODY_PREFIX}
                  COMMAND_ERROR_IS_FATAL ANY)
  # The name of the server's folder belongs to the prefix's owner.
  file(REMOVE ${NOBODY_PREFIX}/wineserver)
  execute_process(COMMAND chown -R ${nobody}:${nobody} ${NOBODY_PREFIX}
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()

nobody_possible(nobody_prefix)
if(ACTION STREQUAL "make")
  make_prefix()
elseif(ACTION STREQUAL "start")
  make_prefix()
  start_server()
  if(nobody_prefix)
    make_nobody_prefix()
    start_server(${as_nobody})
  endif()
elseif(ACTION STREQUAL "stop")
  stop_server()
  if(nobody_prefix)
    if(EXISTS ${NOBODY_PREFIX})
      stop_server(${as_nobody})
    endif()
    file(REMOVE_RECURSE ${NOBODY_PREFIX})
  endif()
else()
  message(FATAL_ERROR "ACTION is make, start or stop, not ${ACTION}")
endif()
