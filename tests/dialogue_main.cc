// The entry of the dialogue tests: they run the installer named by
// TOLM_BINARY, so without it they stop before the first test.

#include <gtest/gtest.h>

#include "run_program.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!testing::GTEST_FLAG(list_tests))
    installer_under_test();
  return RUN_ALL_TESTS();
}
