/*
 * Numbers each start, then decides whether it fails from a list of numbers or, without one, from a
 * draw that the same seed and number repeat.
 */
#include "start_faults.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

static long long count_start() {
  static long long in_process = 0;
  const char* counter = std::getenv("TOLM_FAULT_COUNTER");
  if (counter == nullptr || *counter == '\0')
    return ++in_process;
  long long count = 0;
  // A missing file leaves count at 0, so its first start is number 1. Nothing locks the file
  // before the write below, so starts sharing it must not overlap.
  std::ifstream(counter) >> count;
  ++count;
  std::ofstream(counter, std::ios::trunc) << count << "\n";
  return count;
}

static bool listed(const char* starts, long long start) {
  std::istringstream in(starts);
  for (std::string number; std::getline(in, number, ',');) {
    if (!number.empty() && std::atoll(number.c_str()) == start)
      return true;
  }
  return false;
}

// A well-mixed number from the seed and the start's number (SplitMix64).
static std::uint64_t mixed(std::uint64_t seed, std::uint64_t start) {
  std::uint64_t z = seed * 0x9e3779b97f4a7c15ULL + start;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

bool this_start_fails() {
  long long start = count_start();
  // A list that is set, even an empty one, decides alone.
  if (const char* starts = std::getenv("TOLM_FAULT_STARTS"))
    return listed(starts, start);
  const char* one_in = std::getenv("TOLM_FAULT_ONE_IN");
  if (one_in == nullptr || std::atoll(one_in) <= 0)
    return false;
  const char* seed = std::getenv("TOLM_FAULT_SEED");
  std::uint64_t drawn = mixed(seed ? std::strtoull(seed, nullptr, 10) : 0,
                              static_cast<std::uint64_t>(start));
  // With N = 1 the remainder is always 0, so every start fails.
  return drawn % static_cast<std::uint64_t>(std::atoll(one_in)) == 0;
}
