# Runs the dialogue tests a second time, against the Windows build under
# Wine, whose own cmd and xcopy then carry out the installer's command
# lines. Set TOLM_WINDOWS_EXE to the Windows build's TOLM.EXE to have them.

set(TOLM_WINDOWS_EXE "" CACHE FILEPATH
    "The Windows build's TOLM.EXE, run under Wine by the dialogue tests")
if(NOT TOLM_WINDOWS_EXE)
  return()
endif()

find_program(TOLM_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TOLM_WINE64 NAMES wine64 wine REQUIRED)
find_program(TOLM_WINESERVER NAMES wineserver64 wineserver
             PATHS /usr/lib/wine REQUIRED)

# A prefix of our own below the build folder: no user's Wine setup counts,
# nothing is shown (no display), and no Mono or Gecko install is offered.
set(TOLM_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(TOLM_NOBODY_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix-nobody)
set(TOLM_WINE_ENVIRONMENT
    WINEPREFIX=${TOLM_WINE_PREFIX}
    WINEARCH=win64
    WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml=")

add_test(NAME wine_prefix
  COMMAND ${CMAKE_COMMAND} -DWINE=${TOLM_WINE64} -DWINESERVER=${TOLM_WINESERVER}
          -DPREFIX=${TOLM_WINE_PREFIX} -DNOBODY_PREFIX=${TOLM_NOBODY_WINE_PREFIX}
          -P ${CMAKE_SOURCE_DIR}/cmake/wine-prefix.cmake)
add_test(NAME dialogue_wine COMMAND tolm_dialogue_test)
set_tests_properties(wine_prefix dialogue_wine PROPERTIES
  ENVIRONMENT "${TOLM_WINE_ENVIRONMENT}"
  ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:")
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(dialogue_wine PROPERTIES
  ENVIRONMENT "${TOLM_WINE_ENVIRONMENT};TOLM_BINARY=${TOLM_WINDOWS_EXE};TOLM_RUNNER=${TOLM_WINE64};TOLM_NOBODY_WINEPREFIX=${TOLM_NOBODY_WINE_PREFIX};TOLM_INSTALL_BAT=${CMAKE_SOURCE_DIR}/INSTALL.BAT"
  FIXTURES_REQUIRED wine
  REQUIRED_FILES ${TOLM_WINDOWS_EXE})
