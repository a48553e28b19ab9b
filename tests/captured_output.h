#ifndef TOLM_TESTS_CAPTURED_OUTPUT_H_
#define TOLM_TESTS_CAPTURED_OUTPUT_H_

#include <iostream>
#include <sstream>
#include <string>

// Runs `body` in-process and returns what it said on the console.
template <typename Body>
std::string captured_output(Body body) {
  std::ostringstream out;
  std::streambuf* old_out = std::cout.rdbuf(out.rdbuf());
  body();
  std::cout.rdbuf(old_out);
  return out.str();
}

#endif  // TOLM_TESTS_CAPTURED_OUTPUT_H_
