# The release archive of one build (windows or linux), packed by the target
# `release` into build/<preset>/release/, and the tests of what goes into
# it. Included by the Windows build and the static native build; tools/release
# packs both.

set(TOLM_RELEASE_DATA "" CACHE PATH
    "A folder with the mod's data (waa, critters, sounds, fallout2.tolm) to pack beside the installer's files; empty: the installer's files only")

enable_testing()

function(tolm_add_release kind)
  set(KIND ${kind})
  set(VERSION ${TOLM_VERSION})
  include(${CMAKE_SOURCE_DIR}/cmake/release-contents.cmake)
  set(out ${CMAKE_BINARY_DIR}/release)
  set(contents -DKIND=${kind} -DVERSION=${TOLM_VERSION}
      -DEXE=$<TARGET_FILE:TOLM> -DSOURCE=${CMAKE_SOURCE_DIR}
      -DDATA=${TOLM_RELEASE_DATA})

  # Packed anew on every build of the target: the data folder's files are
  # no dependencies of the build.
  add_custom_target(release
    COMMAND ${CMAKE_COMMAND} ${contents} -DOUT=${out}
            -DSTAGE=${CMAKE_BINARY_DIR}/release-stage
            -P ${CMAKE_SOURCE_DIR}/cmake/pack-release.cmake
    DEPENDS TOLM
    COMMENT "Packing ${out}/${TOLM_RELEASE_NAME}"
    VERBATIM)

  add_test(NAME release_archive
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target release)
  add_test(NAME release_layout
    COMMAND ${CMAKE_COMMAND} ${contents}
            -DARCHIVE=${out}/${TOLM_RELEASE_NAME}
            -DWORK=${CMAKE_BINARY_DIR}/release-check
            -P ${CMAKE_SOURCE_DIR}/cmake/check-release.cmake)
  set_tests_properties(release_archive PROPERTIES FIXTURES_SETUP release)
  set_tests_properties(release_layout PROPERTIES FIXTURES_REQUIRED release)
endfunction()
