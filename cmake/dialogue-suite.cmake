# The dialogue tests against one installer, as several CTest tests that
# `ctest -j` runs at once: each runs the whole test program with
# GoogleTest's sharding variables, so that it takes its share of the tests
# (every n-th, in the program's order). A test added to the program joins
# a shard by itself.
#
#   tolm_add_dialogue_suite(NAME ENVIRONMENT <VAR=value>...
#                           [WITHOUT_KILL_TESTS])
#
# makes the tests NAME_1 ... NAME_<TOLM_DIALOGUE_SHARDS> of all tests but
# the kill tests and the real-prefix test, NAME_kill_1 ...
# NAME_kill_<TOLM_KILL_SHARDS> of the kill tests, which take most of the
# time: in shards of their own they do not share one, and they start
# first; and NAME_real_prefix, the test that boots a real Wine prefix (the
# longest single test), which starts first too. They are labelled
# "dialogue" and NAME (and "kill" or "real_prefix"), and named in
# NAME_TESTS, for further properties. WITHOUT_KILL_TESTS leaves the kill
# tests out.

set(TOLM_DIALOGUE_SHARDS 8 CACHE STRING
    "How many CTest tests each run of the dialogue tests is split into, the kill tests aside")
set(TOLM_KILL_SHARDS 4 CACHE STRING
    "How many CTest tests the kill tests of each run are split into")

# The kill tests: runs killed at moments spread over their work, found by
# their names.
set(TOLM_KILL_TESTS "*Kill*")
# The test that boots a Wine prefix of its own and fixes it as status says.
set(TOLM_REAL_PREFIX_TESTS "*InARealPrefix*")

function(tolm_add_dialogue_suite name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WITHOUT_KILL_TESTS" "" "ENVIRONMENT")
  set(tests)
  set(groups
      "${name};${TOLM_DIALOGUE_SHARDS};-${TOLM_KILL_TESTS}:${TOLM_REAL_PREFIX_TESTS}"
      "${name}_real_prefix;1;${TOLM_REAL_PREFIX_TESTS}")
  if(NOT arg_WITHOUT_KILL_TESTS)
    list(APPEND groups "${name}_kill;${TOLM_KILL_SHARDS};${TOLM_KILL_TESTS}")
  endif()
  while(groups)
    list(POP_FRONT groups group shards filter)
    foreach(shard RANGE 1 ${shards})
      math(EXPR index "${shard} - 1")
      set(test ${group}_${shard})
      add_test(NAME ${test}
               COMMAND tolm_dialogue_test --gtest_filter=${filter})
      set_tests_properties(${test} PROPERTIES
        ENVIRONMENT
          "${arg_ENVIRONMENT};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}"
        LABELS "dialogue;${name}")
      if(group STREQUAL "${name}_kill")
        set_tests_properties(${test} PROPERTIES LABELS "dialogue;${name};kill"
                                                COST 100)
      elseif(group STREQUAL "${name}_real_prefix")
        set_tests_properties(${test} PROPERTIES
          LABELS "dialogue;${name};real_prefix" COST 100)
      endif()
      list(APPEND tests ${test})
    endforeach()
  endwhile()
  set(${name}_TESTS ${tests} PARENT_SCOPE)
endfunction()
