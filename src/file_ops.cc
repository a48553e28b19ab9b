#include "file_ops.h"

namespace fs = std::filesystem;

fs::path copy_temp_path(const fs::path& target) {
  fs::path name = target.filename();
  name += ".tolm-part";
  return target.parent_path() / name;
}

std::vector<char> remove_files(const std::vector<fs::path>& files) {
  std::vector<char> removed(files.size(), 0);
  // remove_file() touches nothing but the file and its folder.
  at_once(files.size(),
          [&](std::size_t i) { removed[i] = remove_file(files[i]); });
  return removed;
}
