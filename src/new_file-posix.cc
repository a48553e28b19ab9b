/*
 * Creates files and folders by way of open_beneath and open_parent. O_EXCL makes both file
 * creators refuse a name that exists, so nothing is overwritten. Missing folders are made from the
 * nearest existing parent downwards.
 */
#include "new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "beneath-posix.h"

namespace fs = std::filesystem;

bool create_new_file(const fs::path& file) {
  int fd = open_beneath(file, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK, 0666);
  if (fd < 0)
    return false;
  return close(fd) == 0;
}

bool make_folders(const fs::path& folder) {
  int fd = open_beneath(folder, O_PATH | O_DIRECTORY);
  if (fd >= 0) {
    close(fd);
    return true;
  }
  if (errno != ENOENT)
    return false;
  std::string name;
  int parent = open_parent(folder, name);
  // AT_FDCWD is itself negative, so a negative value alone does not mean failure.
  if (parent < 0 && parent != AT_FDCWD) {
    // Makes the missing parents first: for a/b/c with only a there, the inner call makes a/b, then
    // this one makes c.
    if (errno != ENOENT || !make_folders(folder.parent_path()))
      return false;
    parent = open_parent(folder, name);
    if (parent < 0 && parent != AT_FDCWD)
      return false;
  }
  bool made = mkdirat(parent, name.c_str(), 0777) == 0;
  // errno is read before close_folder(), which could change it.
  bool there = !made && errno == EEXIST;
  close_folder(parent);
  if (!there)
    return made;
  // Made meanwhile by someone else: a folder, or a link to one inside.
  fd = open_beneath(folder, O_PATH | O_DIRECTORY);
  if (fd < 0)
    return false;
  close(fd);
  return true;
}

NewFile write_new_file(const fs::path& file, std::string_view bytes) {
  return write_new_file(file, [&](const PutBytes& put) { return put(bytes); });
}

NewFile write_new_file(const fs::path& file,
                       const std::function<bool(const PutBytes& put)>& write) {
  int fd = open_beneath(
      file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0)
    return errno == EEXIST ? NewFile::in_the_way : NewFile::not_made;
  bool whole = write([&](std::string_view piece) {
                 return write_all(fd, piece.data(), piece.size());
               }) &&
               fsync(fd) == 0;
  // close() stands first so that it runs even after a failed write. A failed file is left in
  // place, which sets `failed` apart from `not_made`.
  return close(fd) == 0 && whole ? NewFile::written : NewFile::failed;
}
