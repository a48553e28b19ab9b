#include "file_remove.h"

#include "at_once.h"

namespace fs = std::filesystem;

std::vector<char> remove_files(const std::vector<fs::path>& files) {
  std::vector<char> removed(files.size(), 0);
  // remove_file() touches nothing but the file and its folder.
  at_once(files.size(),
          [&](std::size_t i) { removed[i] = remove_file(files[i]); });
  return removed;
}
