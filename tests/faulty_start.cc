// Linked into the native test installer tolm_faulty only: the built-in
// command layer asks this before each start of a command line, and a true
// makes that start fail as a command processor's start can (nothing runs).
// The file layer asks whole_read_fails() before each open and each read of
// a file it reads whole (the undo record): the numbers in
// TOLM_FAULT_READS ("2,3"), counted from 1 over the run, fail with EIO.
// The installer itself has no such definitions.

#include <cstdlib>
#include <sstream>
#include <string>

#include "start_faults.h"

bool command_start_fails() {
  return this_start_fails();
}

bool whole_read_fails() {
  static long count = 0;
  ++count;
  const char* reads = std::getenv("TOLM_FAULT_READS");
  if (reads == nullptr)
    return false;
  std::istringstream numbers(reads);
  for (std::string number; std::getline(numbers, number, ',');) {
    if (std::atol(number.c_str()) == count)
      return true;
  }
  return false;
}
