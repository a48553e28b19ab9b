#include "at_once.h"

#include <atomic>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "beneath-posix.h"

namespace fs = std::filesystem;

// Removals wait for the disk each on its own (where the file system
// discards freed blocks, for each file's blocks to be discarded), and
// reads of many small files wait on the system: several at once overlap
// those waits. Measured on ext4 with discards, the removal of 2,713 files:
// 0.51 s one by one, 0.26 s four at once, a little less at eight; on a
// tmpfs no slower.
void at_once(std::size_t count, const std::function<void(std::size_t)>& each) {
  constexpr unsigned kAtOnce = 8;
  constexpr std::size_t kFew = 32;
  std::atomic<std::size_t> next = 0;
  auto some = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;)
      each(i);
  };
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < kAtOnce && count > kFew; ++i) {
    try {
      helpers.emplace_back(some);
    } catch (const std::system_error&) {
      break;  // no thread to be had: fewer at once
    }
  }
  some();
  for (std::thread& helper : helpers)
    helper.join();
}
