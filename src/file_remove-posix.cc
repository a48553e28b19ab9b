#include "file_remove.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "at_once.h"
#include "beneath-posix.h"

namespace fs = std::filesystem;

bool remove_file(const fs::path& file) {
  std::string name;
  int folder = open_parent(file, name);
  if (folder < 0 && folder != AT_FDCWD)
    return false;
  bool removed = unlinkat(folder, name.c_str(), 0) == 0;
  int error = errno;
  close_folder(folder);
  errno = error;
  return removed;
}

bool remove_empty_folder(const fs::path& folder) {
  std::string name;
  int parent = open_parent(folder, name);
  if (parent < 0 && parent != AT_FDCWD)
    return false;
  bool removed =
      unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
  close_folder(parent);
  return removed;
}

static bool remove_entry(int folder, const char* name, bool maybe_folder);

// Removes everything in the folder open as `fd` (which it closes), never
// following a link: an entry swapped for a link meanwhile is removed as the
// link. True when nothing was left in it.
static bool empty_folder(int fd) {
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return false;
  }
  std::vector<std::pair<std::string, bool>> entries;
  bool emptied = true;
  for (;;) {
    errno = 0;
    dirent* entry = readdir(listing);
    if (entry == nullptr) {
      emptied = errno == 0;
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    entries.emplace_back(
        name, entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN);
  }
  int error = emptied ? 0 : errno;
  // The files first, several at once; then the folders, and any file that
  // became one meanwhile, one by one.
  std::vector<std::size_t> files;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].second)
      files.push_back(i);
  }
  std::vector<int> file_errors(files.size(), 0);
  at_once(files.size(), [&](std::size_t i) {
    if (unlinkat(dirfd(listing), entries[files[i]].first.c_str(), 0) != 0 &&
        errno != ENOENT)
      file_errors[i] = errno;
  });
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (file_errors[i] == 0)
      entries[files[i]].first.clear();  // gone
    else if (file_errors[i] == EISDIR)
      entries[files[i]].second = true;
  }
  for (const auto& [name, maybe_folder] : entries) {
    if (name.empty())
      continue;
    if (!remove_entry(dirfd(listing), name.c_str(), maybe_folder)) {
      if (error == 0)
        error = errno;
      emptied = false;
    }
  }
  closedir(listing);
  errno = error;
  return emptied;
}

// Removes the entry `name` of the folder `folder`, a folder with all below
// it. True when it is gone.
static bool remove_entry(int folder, const char* name, bool maybe_folder) {
  if (!maybe_folder) {
    if (unlinkat(folder, name, 0) == 0 || errno == ENOENT)
      return true;
    if (errno != EISDIR)
      return false;
  }
  int fd = openat(folder, name,
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return true;
    // Not a folder (any longer): a file or a link, removed by its name.
    if (errno != ENOTDIR && errno != ELOOP)
      return false;
    return unlinkat(folder, name, 0) == 0 || errno == ENOENT;
  }
  bool emptied = empty_folder(fd);
  int error = errno;
  if (unlinkat(folder, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
    return emptied;
  if (!emptied)
    errno = error;
  return false;
}

bool remove_tree(const fs::path& top) {
  std::string name;
  int folder = open_parent(top, name);
  if (folder < 0 && folder != AT_FDCWD)
    return errno == ENOENT;
  bool removed = remove_entry(folder, name.c_str(), false);
  int error = errno;
  close_folder(folder);
  errno = error;
  return removed;
}
