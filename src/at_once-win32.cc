#include "at_once.h"

#include <windows.h>

#include <functional>

#include "beneath-win32.h"

namespace fs = std::filesystem;

void at_once(std::size_t count, const std::function<void(std::size_t)>& each) {
  // One after another: the lookups of the game folder are not shared
  // between threads.
  for (std::size_t i = 0; i < count; ++i)
    each(i);
}
