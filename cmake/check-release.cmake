# Fails unless the release zip holds exactly TOLM.EXE and INSTALL.BAT at its
# top, equal to the built executable and the project's starter, and the
# starter has Windows line breaks.
# Usage: cmake -DZIP=... -DEXE=... -DBAT=... -DWORK=... -P check-release.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP}
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ZIP}")
endif()

file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${WORK} ${WORK}/*)
list(SORT entries)
if(NOT entries STREQUAL "INSTALL.BAT;TOLM.EXE")
  message(FATAL_ERROR "${ZIP} holds \"${entries}\", not INSTALL.BAT;TOLM.EXE")
endif()

foreach(pair "TOLM.EXE=${EXE}" "INSTALL.BAT=${BAT}")
  string(REGEX REPLACE "=.*" "" name "${pair}")
  string(REGEX REPLACE "^[^=]*=" "" original "${pair}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
    ${WORK}/${name} ${original} RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${name} in ${ZIP} differs from ${original}")
  endif()
endforeach()

# Every LF of the starter must follow a CR.
file(READ ${WORK}/INSTALL.BAT hex HEX)
string(REGEX MATCHALL ".." bytes "${hex}")
set(previous "")
set(breaks 0)
foreach(byte IN LISTS bytes)
  if(byte STREQUAL "0a")
    if(NOT previous STREQUAL "0d")
      message(FATAL_ERROR "INSTALL.BAT in ${ZIP} has a line break without CR")
    endif()
    math(EXPR breaks "${breaks} + 1")
  endif()
  set(previous "${byte}")
endforeach()
if(breaks EQUAL 0 OR NOT previous STREQUAL "0a")
  message(FATAL_ERROR "INSTALL.BAT in ${ZIP} does not end with CRLF")
endif()
