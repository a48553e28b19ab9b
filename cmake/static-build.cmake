# The Linux release's installer: linked fully static, so that it runs on any
# x86-64 Linux whatever its C and C++ libraries, and packed with its starters
# and the player's README.TXT. Included by the top-level CMakeLists.txt when
# TOLM_STATIC is on (the static preset).

target_link_options(TOLM PRIVATE -static)

include(${CMAKE_SOURCE_DIR}/cmake/release.cmake)
tolm_add_release(linux)

add_test(NAME static_binary
  COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:TOLM>
          -P ${CMAKE_SOURCE_DIR}/cmake/check-static.cmake)
