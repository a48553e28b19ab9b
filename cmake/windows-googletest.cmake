# GoogleTest for the Windows build's unit tests. Debian packages no
# GoogleTest for MinGW, so it is built here with the same compilers from
# Debian's sources of it (package googletest), like the installer: static,
# no DLL needed under Wine.

set(TOLM_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest's sources, built for the Windows unit tests")
if(NOT EXISTS ${TOLM_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources in ${TOLM_GOOGLETEST_SOURCE} "
                      "(Debian package googletest)")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TOLM_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL SYSTEM)
