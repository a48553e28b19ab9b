# Packs a release archive: the installer's files at its top (see
# release-contents.cmake) and, when DATA names a folder, everything in that
# folder beside them, so that the archive is the whole mod as players
# download it. The archive goes into OUT, which is emptied first.
# Usage: cmake -DKIND=windows|linux -DVERSION=... -DEXE=... -DSOURCE=...
#        [-DDATA=...] -DOUT=... -DSTAGE=... -P pack-release.cmake

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/release-contents.cmake)

set(plain OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(runnable ${plain} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})

list(GET TOLM_RELEASE_FILES 0 exe_name)
foreach(name IN LISTS TOLM_RELEASE_FILES)
  if(name STREQUAL exe_name)
    set(from ${EXE})
  else()
    set(from ${SOURCE}/${name})
  endif()
  if(NOT EXISTS ${from} OR IS_DIRECTORY ${from})
    message(FATAL_ERROR "${from} is missing: build the installer first")
  endif()
  file(COPY_FILE ${from} ${STAGE}/${name})
  if(name IN_LIST TOLM_RELEASE_RUNNABLE)
    file(CHMOD ${STAGE}/${name} PERMISSIONS ${runnable})
  else()
    file(CHMOD ${STAGE}/${name} PERMISSIONS ${plain})
  endif()
endforeach()

if(DATA)
  if(NOT IS_DIRECTORY ${DATA})
    message(FATAL_ERROR "the mod's data folder ${DATA} is not there")
  endif()
  foreach(entry IN LISTS TOLM_RELEASE_DATA_ENTRIES)
    if(NOT EXISTS ${DATA}/${entry})
      message(FATAL_ERROR "the mod's data folder ${DATA} lacks ${entry}")
    endif()
  endforeach()
  # Names are compared as Windows does, whatever their letter case.
  string(TOLOWER "${TOLM_RELEASE_FILES}" ours)
  file(GLOB data_entries LIST_DIRECTORIES true RELATIVE ${DATA} ${DATA}/*)
  foreach(entry IN LISTS data_entries)
    string(TOLOWER "${entry}" lower)
    if(lower IN_LIST ours)
      message(FATAL_ERROR
        "the mod's data folder ${DATA} holds ${entry}, a name of the installer's own files")
    endif()
    file(COPY ${DATA}/${entry} DESTINATION ${STAGE}
      FILE_PERMISSIONS ${plain}
      DIRECTORY_PERMISSIONS ${runnable})
  endforeach()
endif()

file(GLOB entries LIST_DIRECTORIES true RELATIVE ${STAGE} ${STAGE}/*)
list(SORT entries)
list(GET TOLM_RELEASE_TAR 0 flags)
list(GET TOLM_RELEASE_TAR 1 format)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar ${flags} ${OUT}/${TOLM_RELEASE_NAME}
          --format=${format} -- ${entries}
  WORKING_DIRECTORY ${STAGE}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot pack ${OUT}/${TOLM_RELEASE_NAME}")
endif()
message(STATUS "Packed ${OUT}/${TOLM_RELEASE_NAME}")
