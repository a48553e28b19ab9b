# The scratch Wine prefix that every test run under Wine uses: a prefix of
# our own, so that no user's Wine setup counts, nothing is shown (no
# display) and no Mono or Gecko install is offered. It is one for all the
# builds of the checkout (build/wine-prefix beside the presets' build
# folders), made once by the first test run that needs it. The fixture
# "wine" makes it if need be and starts its server for the test run
# (wine_server_start), so that no test starts the server inside a process
# group that a kill test kills, and stops it at the end (wine_server_stop);
# TOLM_WINE_ENVIRONMENT is the environment of the tests that use it. With
# TOLM_WINE_FOR_NOBODY set, the fixture also makes a copy that the user
# nobody owns, for the runs as nobody, in a scratch folder that nobody can
# reach wherever the build lies (TOLM_NOBODY_WINE_PREFIX), and removes it
# at the end.

find_program(TOLM_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TOLM_WINE64 NAMES wine64 wine REQUIRED)
find_program(TOLM_WINESERVER NAMES wineserver64 wineserver
             PATHS /usr/lib/wine REQUIRED)

set(TOLM_WINE_PREFIX ${CMAKE_SOURCE_DIR}/build/wine-prefix CACHE PATH
    "The scratch Wine prefix of the tests, one for all builds")
set(TOLM_NOBODY_WINE_PREFIX "")
if(TOLM_WINE_FOR_NOBODY)
  # Named after the build, so that the test runs of two checkouts at once
  # keep apart.
  string(MD5 build_hash ${CMAKE_BINARY_DIR})
  string(SUBSTRING ${build_hash} 0 12 build_hash)
  set(TOLM_NOBODY_WINE_PREFIX /tmp/tolm-wine-nobody-${build_hash})
endif()
set(TOLM_WINE_ENVIRONMENT
    WINEPREFIX=${TOLM_WINE_PREFIX}
    WINEARCH=win64
    WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml=")

set(wine_prefix_script
    ${CMAKE_COMMAND} -DWINE=${TOLM_WINE64} -DWINESERVER=${TOLM_WINESERVER}
    -DPREFIX=${TOLM_WINE_PREFIX} -DNOBODY_PREFIX=${TOLM_NOBODY_WINE_PREFIX})
add_test(NAME wine_server_start
  COMMAND ${wine_prefix_script} -DACTION=start
          -P ${CMAKE_SOURCE_DIR}/cmake/wine-prefix.cmake)
add_test(NAME wine_server_stop
  COMMAND ${wine_prefix_script} -DACTION=stop
          -P ${CMAKE_SOURCE_DIR}/cmake/wine-prefix.cmake)
set_tests_properties(wine_server_start wine_server_stop PROPERTIES
  ENVIRONMENT "${TOLM_WINE_ENVIRONMENT}"
  ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:"
  LABELS wine)
set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine)
