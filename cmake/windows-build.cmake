# The Windows build's own parts: the release zip and the check of the
# executable's imports. Included by the top-level CMakeLists.txt when
# building for Windows.

# TOLM.EXE with its starters and the player's README.TXT.
include(${CMAKE_SOURCE_DIR}/cmake/release.cmake)
tolm_add_release(windows)

enable_testing()

# The executable must run on a bare Windows: it may import only from the
# system's own DLLs.
add_test(NAME imports
  COMMAND ${CMAKE_COMMAND}
          -DOBJDUMP=${CMAKE_OBJDUMP} -DEXE=$<TARGET_FILE:TOLM>
          -P ${CMAKE_SOURCE_DIR}/cmake/check-imports.cmake)
