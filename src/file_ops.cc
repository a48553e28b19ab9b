#include "file_ops.h"

#include <chrono>

namespace fs = std::filesystem;

fs::path copy_temp_path(const fs::path& target) {
  fs::path name = target.filename();
  name += ".tolm-part";
  return target.parent_path() / name;
}

bool file_time(const fs::path& file, std::int64_t& time_ns) {
  std::error_code ec;
  fs::file_time_type at = fs::last_write_time(file, ec);
  if (ec)
    return false;
  auto since = std::chrono::file_clock::to_sys(at).time_since_epoch();
  time_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return true;
}

bool set_file_time(const fs::path& file, std::int64_t time_ns) {
  std::chrono::sys_time<std::chrono::nanoseconds> at{
      std::chrono::nanoseconds(time_ns)};
  std::error_code ec;
  fs::last_write_time(
      file,
      std::chrono::file_clock::from_sys(
          std::chrono::time_point_cast<std::chrono::system_clock::duration>(
              at)),
      ec);
  return !ec;
}

bool keep_link_as(const fs::path& link, const fs::path& saved) {
  std::error_code ec;
  fs::remove(saved, ec);
  fs::copy_symlink(link, saved, ec);
  return !ec;
}
