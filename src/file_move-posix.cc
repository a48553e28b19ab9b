#include "file_move.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "beneath-posix.h"
#include "file_copy-posix.h"

namespace fs = std::filesystem;

bool replace_file(const fs::path& replacement, const fs::path& file) {
  std::string name, replacement_name;
  int folder = open_parent(file, name, true);
  if (folder < 0)
    return false;
  bool replaced = false;
  int from = open_parent(replacement, replacement_name);
  struct stat old_file {};
  if (from >= 0 || from == AT_FDCWD) {
    replaced = true;
    if (fstatat(folder, name.c_str(), &old_file, 0) == 0) {
      // The replacement is the installer's own new file: never a link.
      int fd = openat(from, replacement_name.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      replaced = fd >= 0;
      if (replaced) {
        if (fchown(fd, old_file.st_uid, old_file.st_gid) != 0) {
          // Only a user allowed to give files away keeps the owner; for
          // anyone else the new file is theirs, as any file they write is.
        }
        bool kept = fchmod(fd, old_file.st_mode & 07777) == 0;
        replaced = close(fd) == 0 && kept;
      }
    }
    replaced = replaced && renameat(from, replacement_name.c_str(), folder,
                                    name.c_str()) == 0;
    close_folder(from);
  }
  // The rename itself is on the disk only once the folder's entry is.
  if (replaced)
    fsync(folder);
  close_folder(folder);
  return replaced;
}

// Opens the folders of `from` and `to`, as every change of a name opens
// them, and hands them with the names in them to `change`; false when a
// folder cannot be opened or the change fails.
template <typename Change>
static bool between_folders(const fs::path& from,
                            const fs::path& to,
                            Change change) {
  std::string from_name, to_name;
  int from_folder = open_parent(from, from_name);
  if (from_folder < 0 && from_folder != AT_FDCWD)
    return false;
  int to_folder = open_parent(to, to_name);
  bool changed = false;
  if (to_folder >= 0 || to_folder == AT_FDCWD) {
    changed = change(from_folder, from_name, to_folder, to_name);
    close_folder(to_folder);
  }
  close_folder(from_folder);
  return changed;
}

bool move_file_over(const fs::path& from, const fs::path& to) {
  return between_folders(
      from, to,
      [](int from_folder, const std::string& from_name, int to_folder,
         const std::string& to_name) {
        bool moved = renameat(from_folder, from_name.c_str(), to_folder,
                              to_name.c_str()) == 0;
        if (!moved && errno == EXDEV)
          moved = copy_across(from_folder, from_name, to_folder, to_name);
        return moved;
      });
}

bool move_entry(const fs::path& from, const fs::path& to) {
  // Never over something already there.
  return between_folders(from, to,
                         [](int from_folder, const std::string& from_name,
                            int to_folder, const std::string& to_name) {
                           return renameat2(from_folder, from_name.c_str(),
                                            to_folder, to_name.c_str(),
                                            RENAME_NOREPLACE) == 0;
                         });
}
