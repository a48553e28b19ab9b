# The release as players get it, tested from the native build: the dialogue
# tests against the static build's installer, and whole release archives
# (the installer's files with the sample builder's data) extracted into a
# fresh game folder and used there as a player would. Set TOLM_STATIC_BINARY
# to the static build's TOLM to have the Linux ones; the Windows one comes
# with TOLM_WINDOWS_EXE (see wine-tests.cmake).

set(TOLM_STATIC_BINARY "" CACHE FILEPATH
    "The static build's TOLM, run by the dialogue tests and packed by the release tests")
if(WIN32)
  return()
endif()

set(TOLM_RELEASE_TEST
    bash ${CMAKE_SOURCE_DIR}/tests/release_test.sh ${CMAKE_SOURCE_DIR}
    ${TOLM_VERSION} $<TARGET_FILE:tolm_make_sample>)

if(TOLM_STATIC_BINARY)
  # The same code as the native build's, linked otherwise: its kill tests
  # would prove nothing new.
  tolm_add_dialogue_suite(dialogue_static
    ENVIRONMENT "TOLM_BINARY=${TOLM_STATIC_BINARY}"
    WITHOUT_KILL_TESTS)
  set_tests_properties(${dialogue_static_TESTS} PROPERTIES
    REQUIRED_FILES ${TOLM_STATIC_BINARY})
  add_test(NAME release_linux
    COMMAND ${TOLM_RELEASE_TEST} linux ${TOLM_STATIC_BINARY}
            ${CMAKE_CURRENT_BINARY_DIR}/release-linux-test)
  set_tests_properties(release_linux PROPERTIES
    REQUIRED_FILES ${TOLM_STATIC_BINARY})
endif()

if(TOLM_WINDOWS_EXE)
  add_test(NAME release_windows
    COMMAND ${TOLM_RELEASE_TEST} windows ${TOLM_WINDOWS_EXE}
            ${CMAKE_CURRENT_BINARY_DIR}/release-windows-test ${TOLM_WINE64})
  set_tests_properties(release_windows PROPERTIES
    ENVIRONMENT "${TOLM_WINE_ENVIRONMENT}"
    ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:"
    FIXTURES_REQUIRED wine
    REQUIRED_FILES ${TOLM_WINDOWS_EXE})
endif()
