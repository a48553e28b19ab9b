#include "file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

bool create_new_file(const fs::path& file) {
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0)
    return false;
  return close(fd) == 0;
}

bool is_read_only(const fs::path& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0)
    return false;
  // No write bit at all is read-only as the player meant it, even for a
  // user whom the system would let write anyway.
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return true;
  return access(file.c_str(), W_OK) != 0;
}

bool sync_file(const fs::path& file) {
  int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool synced = fsync(fd) == 0;
  return close(fd) == 0 && synced;
}

// The rename itself is on the disk only once the folder's entry is.
static void sync_folder_of(const fs::path& file) {
  fs::path folder = file.parent_path();
  if (folder.empty())
    folder = ".";
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  fsync(fd);
  close(fd);
}

bool replace_file(const fs::path& replacement, const fs::path& file) {
  struct stat old_file {};
  if (stat(file.c_str(), &old_file) == 0) {
    int fd = open(replacement.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return false;
    if (fchown(fd, old_file.st_uid, old_file.st_gid) != 0) {
      // Only a user allowed to give files away keeps the owner; for anyone
      // else the new file is theirs, as any file they write is.
    }
    bool kept = fchmod(fd, old_file.st_mode & 07777) == 0;
    if (close(fd) != 0 || !kept)
      return false;
  }
  if (rename(replacement.c_str(), file.c_str()) != 0)
    return false;
  sync_folder_of(file);
  return true;
}

bool remove_file(const fs::path& file) {
  return unlink(file.c_str()) == 0;
}
