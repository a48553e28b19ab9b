# The scratch Wine prefix that every test run under Wine uses: a prefix of
# our own below the build folder, so that no user's Wine setup counts,
# nothing is shown (no display) and no Mono or Gecko install is offered.
# The test wine_prefix makes it (fixture "wine"); TOLM_WINE_ENVIRONMENT is
# the environment of the tests that use it. With TOLM_WINE_FOR_NOBODY set,
# the set-up also makes a copy that the user nobody owns, for the runs as
# nobody.

find_program(TOLM_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TOLM_WINE64 NAMES wine64 wine REQUIRED)
find_program(TOLM_WINESERVER NAMES wineserver64 wineserver
             PATHS /usr/lib/wine REQUIRED)

set(TOLM_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(TOLM_NOBODY_WINE_PREFIX "")
if(TOLM_WINE_FOR_NOBODY)
  set(TOLM_NOBODY_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix-nobody)
endif()
set(TOLM_WINE_ENVIRONMENT
    WINEPREFIX=${TOLM_WINE_PREFIX}
    WINEARCH=win64
    WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml=")

add_test(NAME wine_prefix
  COMMAND ${CMAKE_COMMAND} -DWINE=${TOLM_WINE64} -DWINESERVER=${TOLM_WINESERVER}
          -DPREFIX=${TOLM_WINE_PREFIX} -DNOBODY_PREFIX=${TOLM_NOBODY_WINE_PREFIX}
          -P ${CMAKE_SOURCE_DIR}/cmake/wine-prefix.cmake)
set_tests_properties(wine_prefix PROPERTIES
  ENVIRONMENT "${TOLM_WINE_ENVIRONMENT}"
  ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:"
  FIXTURES_SETUP wine)
