#include "platform_helpers.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace fs = std::filesystem;

fs::path make_scratch_folder() {
  std::string pattern =
      (fs::temp_directory_path() / "tolm-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    abort();
  fs::permissions(pattern, fs::perms::all, fs::perm_options::replace);
  return pattern;
}

void mark_read_only(const fs::path& file) {
  fs::permissions(
      file,
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
      fs::perm_options::remove);
}

bool read_without_right_to(const fs::path& file,
                           const std::function<void()>& reads) {
  if (geteuid() != 0)
    return false;
  fs::permissions(file, fs::perms::none, fs::perm_options::replace);
  if (seteuid(kNobody) != 0)
    return false;
  reads();
  return seteuid(0) == 0;
}

void give_keepable_marks(const fs::path& file) {
  fs::permissions(
      file,
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
      fs::perm_options::replace);
  if (chown(file.c_str(), kNobody, kNobody) != 0) {
    // Only root may give a file away; anyone else keeps it as theirs.
  }
}

std::string keepable_marks(const fs::path& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0)
    return "missing";
  return "mode " + std::to_string(info.st_mode & 07777) + " owner " +
         std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid);
}

std::string caught_copy_line(int files) {
  return std::to_string(files) + " File(s) copied\n";
}

bool names_fold_beyond_ascii() {
  return false;
}

fs::path make_other_kind_entry(const fs::path& folder) {
  fs::path fifo = folder / "fifo";
  if (mkfifo(fifo.c_str(), 0666) != 0)
    abort();
  return fifo;
}

fs::path make_other_volume_folder() {
  // The native file layer takes no path outside the game folder: its moves
  // across file systems are tested with one mounted inside the game folder
  // (file_ops_posix_test.cc).
  return {};
}
