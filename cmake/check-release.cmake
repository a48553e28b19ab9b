# Fails unless the release archive ARCHIVE holds exactly the installer's
# files at its top (see release-contents.cmake), equal to the built
# executable and the project's files, and, when DATA names a folder, the
# same tree as that folder beside them; the files with line breaks have the
# right ones (the player's README.TXT also at most 80 characters a line, in
# plain ASCII), and in the Linux archive exactly the programs and starters
# have their run bits.
# Usage: cmake -DKIND=windows|linux -DVERSION=... -DEXE=... -DSOURCE=...
#        [-DDATA=...] -DARCHIVE=... -DWORK=... -P check-release.cmake

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/release-contents.cmake)

get_filename_component(archive_name ${ARCHIVE} NAME)
if(NOT archive_name STREQUAL TOLM_RELEASE_NAME)
  message(FATAL_ERROR "the archive is named ${archive_name}, not ${TOLM_RELEASE_NAME}")
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ARCHIVE}
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ARCHIVE}")
endif()

# Every path of the archive, and every path it should have.
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${WORK} ${WORK}/*)
list(SORT entries)
set(expected ${TOLM_RELEASE_FILES})
set(data_files "")
if(DATA)
  file(GLOB_RECURSE data_entries LIST_DIRECTORIES true RELATIVE ${DATA} ${DATA}/*)
  list(APPEND expected ${data_entries})
  file(GLOB_RECURSE data_files LIST_DIRECTORIES false RELATIVE ${DATA} ${DATA}/*)
endif()
list(SORT expected)
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "${ARCHIVE} holds \"${entries}\", not \"${expected}\"")
endif()

function(expect_same name original)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
    ${WORK}/${name} ${original} RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${name} in ${ARCHIVE} differs from ${original}")
  endif()
endfunction()

list(GET TOLM_RELEASE_FILES 0 exe_name)
foreach(name IN LISTS TOLM_RELEASE_FILES)
  if(name STREQUAL exe_name)
    expect_same(${name} ${EXE})
  else()
    expect_same(${name} ${SOURCE}/${name})
  endif()
endforeach()
foreach(name IN LISTS data_files)
  expect_same(${name} ${DATA}/${name})
endforeach()

# The line breaks of a text file: with `crlf` every LF follows a CR, else
# there is no CR at all; the file ends with a line break. With `readme`
# also: printable ASCII only, at most 80 characters a line.
function(check_lines name crlf readme)
  file(READ ${WORK}/${name} hex HEX)
  string(REGEX MATCHALL ".." bytes "${hex}")
  set(previous "")
  set(breaks 0)
  set(width 0)
  set(line 1)
  foreach(byte IN LISTS bytes)
    if(byte STREQUAL "0a")
      if(crlf AND NOT previous STREQUAL "0d")
        message(FATAL_ERROR "${name} in ${ARCHIVE}: line ${line} ends without CR")
      endif()
      math(EXPR breaks "${breaks} + 1")
      math(EXPR line "${line} + 1")
      set(width 0)
    elseif(byte STREQUAL "0d")
      if(NOT crlf)
        message(FATAL_ERROR "${name} in ${ARCHIVE}: line ${line} has a CR")
      endif()
    else()
      math(EXPR width "${width} + 1")
      if(readme AND width GREATER 80)
        message(FATAL_ERROR
          "${name} in ${ARCHIVE}: line ${line} is longer than 80 characters")
      endif()
      if(readme AND (byte STRLESS "20" OR byte STRGREATER "7e"))
        message(FATAL_ERROR
          "${name} in ${ARCHIVE}: line ${line} has the byte 0x${byte}, no printable ASCII")
      endif()
    endif()
    set(previous "${byte}")
  endforeach()
  if(breaks EQUAL 0 OR NOT previous STREQUAL "0a")
    message(FATAL_ERROR "${name} in ${ARCHIVE} does not end with a line break")
  endif()
endfunction()

foreach(name IN LISTS TOLM_RELEASE_FILES)
  if(name STREQUAL exe_name)
    continue()
  endif()
  if(name IN_LIST TOLM_RELEASE_CRLF)
    set(crlf ON)
  else()
    set(crlf OFF)
  endif()
  if(name STREQUAL "README.TXT")
    check_lines(${name} ${crlf} ON)
  else()
    check_lines(${name} ${crlf} OFF)
  endif()
endforeach()

# The run bits as the archive records them: the programs and starters
# runnable by everyone, every other file by no one.
if(KIND STREQUAL "linux")
  execute_process(COMMAND tar -tvzf ${ARCHIVE}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tar cannot list ${ARCHIVE}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  foreach(entry IN LISTS lines)
    # "-rwxr-xr-x root/root 123 2024-01-01 12:00 install.sh"
    string(REGEX MATCH "^(.)(.........) +[^ ]+ +[0-9]+ +[^ ]+ +[^ ]+ +(.*)$"
           fields "${entry}")
    if(NOT fields)
      message(FATAL_ERROR "cannot read the listing line \"${entry}\"")
    endif()
    set(type "${CMAKE_MATCH_1}")
    set(mode "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "/$" "" path "${CMAKE_MATCH_3}")
    if(type STREQUAL "d")
      set(want "rwxr-xr-x")
    elseif(type STREQUAL "-" AND path IN_LIST TOLM_RELEASE_RUNNABLE)
      set(want "rwxr-xr-x")
    elseif(type STREQUAL "-")
      set(want "rw-r--r--")
    else()
      message(FATAL_ERROR "${path} in ${ARCHIVE} is neither a file nor a folder")
    endif()
    if(NOT mode STREQUAL want)
      message(FATAL_ERROR "${path} in ${ARCHIVE} has the mode ${mode}, not ${want}")
    endif()
  endforeach()
endif()
