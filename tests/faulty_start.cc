// Linked into the native test installer tolm_faulty only: the built-in
// command layer asks this before each start of a command line, and a true
// makes that start fail as a command processor's start can (nothing runs).
// The file layer asks whole_read_fails() before each open and each read of
// a file it reads whole (the undo record): the numbers in
// TOLM_FAULT_READS ("2,3"), counted from 1 over the run, fail with EIO.
// The lock layer asks pause_at() at its racy points: at the one named by
// TOLM_PAUSE_AT, the first time it comes, the run makes the file
// TOLM_PAUSE_FILE and waits until the test removes it (a minute at most).
// The installer itself has no such definitions.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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

void pause_at(const char* point) {
  static bool paused = false;
  const char* wanted = std::getenv("TOLM_PAUSE_AT");
  const char* file = std::getenv("TOLM_PAUSE_FILE");
  if (paused || wanted == nullptr || file == nullptr ||
      std::strcmp(wanted, point) != 0)
    return;
  paused = true;
  std::ofstream(file) << point << "\n";
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::error_code ec;
  while (std::filesystem::exists(file, ec) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
