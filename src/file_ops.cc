#include "file_ops.h"

namespace fs = std::filesystem;

fs::path copy_temp_path(const fs::path& target) {
  fs::path name = target.filename();
  name += ".tolm-part";
  return target.parent_path() / name;
}

bool keep_link_as(const fs::path& link, const fs::path& saved) {
  std::error_code ec;
  fs::remove(saved, ec);
  fs::copy_symlink(link, saved, ec);
  return !ec;
}
