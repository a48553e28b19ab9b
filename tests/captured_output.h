#ifndef TOLM_TESTS_CAPTURED_OUTPUT_H_
#define TOLM_TESTS_CAPTURED_OUTPUT_H_

#include <iostream>
#include <sstream>
#include <string>

// Runs `body` in-process with standard input reading `input` and returns
// what it said on the console. Only what goes through the installer's own
// stream is caught: a command the Windows build hands to the system's
// command processor writes to the console itself.
template <typename Body>
std::string captured_output(const std::string& input, Body body) {
  std::istringstream in(input);
  std::ostringstream out;
  // Put back when the body ends, also by a failed assertion's return.
  struct Restore {
    std::streambuf* in;
    std::streambuf* out;
    ~Restore() {
      std::cin.rdbuf(in);
      std::cin.clear();
      std::cout.rdbuf(out);
    }
  } restore{std::cin.rdbuf(in.rdbuf()), std::cout.rdbuf(out.rdbuf())};
  body();
  return out.str();
}

// The same with an input that ends at once.
template <typename Body>
std::string captured_output(Body body) {
  return captured_output("", body);
}

#endif  // TOLM_TESTS_CAPTURED_OUTPUT_H_
