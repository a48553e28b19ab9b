# Runs the dialogue tests a second time, against the Windows build under
# Wine, whose own cmd and xcopy then carry out the installer's command
# lines. Set TOLM_WINDOWS_EXE to the Windows build's TOLM.EXE to have them.

set(TOLM_WINDOWS_EXE "" CACHE FILEPATH
    "The Windows build's TOLM.EXE, run under Wine by the dialogue tests")
if(NOT TOLM_WINDOWS_EXE)
  return()
endif()

set(TOLM_WINE_FOR_NOBODY ON)
include(cmake/wine-setup.cmake)

# The stand-in command processor that the Windows build makes beside it.
get_filename_component(TOLM_WINDOWS_BUILD ${TOLM_WINDOWS_EXE} DIRECTORY)
set(TOLM_FLAKY_CMD ${TOLM_WINDOWS_BUILD}/tolm_flaky_cmd.exe)

tolm_add_dialogue_suite(dialogue_wine ENVIRONMENT
  ${TOLM_WINE_ENVIRONMENT}
  TOLM_BINARY=${TOLM_WINDOWS_EXE}
  TOLM_RUNNER=${TOLM_WINE64}
  TOLM_NOBODY_WINEPREFIX=${TOLM_NOBODY_WINE_PREFIX}
  TOLM_INSTALL_BAT=${CMAKE_SOURCE_DIR}/INSTALL.BAT
  TOLM_NATIVE_BINARY=$<TARGET_FILE:TOLM>
  TOLM_FLAKY_CMD=${TOLM_FLAKY_CMD})
set_tests_properties(${dialogue_wine_TESTS} PROPERTIES
  ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:"
  FIXTURES_REQUIRED wine
  REQUIRED_FILES "${TOLM_WINDOWS_EXE};${TOLM_FLAKY_CMD}")
