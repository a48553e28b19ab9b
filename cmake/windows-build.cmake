# The Windows build's own parts: the release archive and the checks of what
# goes into it. Included by the top-level CMakeLists.txt when building for
# Windows.

set(TOLM_RELEASE_ZIP ${CMAKE_BINARY_DIR}/TOLM-${TOLM_VERSION}.zip)
set(TOLM_RELEASE_STAGE ${CMAKE_BINARY_DIR}/release)

# TOLM.EXE and INSTALL.BAT at the top of the zip, to be merged with the
# archive's data folders (waa, critters, sounds) and its marker file.
add_custom_command(
  OUTPUT ${TOLM_RELEASE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TOLM_RELEASE_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TOLM_RELEASE_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:TOLM>
          ${CMAKE_SOURCE_DIR}/INSTALL.BAT ${TOLM_RELEASE_STAGE}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${TOLM_RELEASE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${TOLM_RELEASE_STAGE}
          ${CMAKE_COMMAND} -E tar cf ${TOLM_RELEASE_ZIP} --format=zip
          TOLM.EXE INSTALL.BAT
  DEPENDS TOLM ${CMAKE_SOURCE_DIR}/INSTALL.BAT
  COMMENT "Packing ${TOLM_RELEASE_ZIP}"
  VERBATIM)
add_custom_target(release DEPENDS ${TOLM_RELEASE_ZIP})

enable_testing()

# The executable must run on a bare Windows: it may import only from the
# system's own DLLs.
add_test(NAME imports
  COMMAND ${CMAKE_COMMAND}
          -DOBJDUMP=${CMAKE_OBJDUMP} -DEXE=$<TARGET_FILE:TOLM>
          -P ${CMAKE_SOURCE_DIR}/cmake/check-imports.cmake)

# The release zip holds exactly the two files, INSTALL.BAT with CRLF.
add_test(NAME release_zip
  COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target release)
add_test(NAME release_layout
  COMMAND ${CMAKE_COMMAND}
          -DZIP=${TOLM_RELEASE_ZIP} -DEXE=$<TARGET_FILE:TOLM>
          -DBAT=${CMAKE_SOURCE_DIR}/INSTALL.BAT
          -DWORK=${CMAKE_BINARY_DIR}/release-check
          -P ${CMAKE_SOURCE_DIR}/cmake/check-release.cmake)
set_tests_properties(release_zip PROPERTIES FIXTURES_SETUP release)
set_tests_properties(release_layout PROPERTIES FIXTURES_REQUIRED release)
