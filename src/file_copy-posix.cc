#include "file_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "beneath-posix.h"
#include "file_copy-posix.h"
#include "file_remove.h"
#include "fingerprint.h"

namespace fs = std::filesystem;

// What a copy that replaces a file writes first, beside it.
static constexpr std::string_view kPartSuffix = ".tolm-part";

// Copies `size` bytes from `in` into `out` through memory, fingerprinting
// them; false, errno set, when a read or a write failed.
static bool copy_fingerprinted(int in,
                               int out,
                               off_t size,
                               std::uint64_t& print) {
  bool failed = false;
  off_t left = size;
  print = fingerprint_stream([&](char* data, std::size_t capacity) {
    while (left > 0) {
      std::size_t wanted = static_cast<std::size_t>(
          std::min<off_t>(left, static_cast<off_t>(capacity)));
      ssize_t n = read(in, data, wanted);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0 || (n > 0 && !write_all(out, data, static_cast<size_t>(n))))
        failed = true;
      if (n <= 0 || failed)
        break;  // an error, or the file shrank meanwhile
      left -= n;
      return static_cast<std::size_t>(n);
    }
    return std::size_t{0};
  });
  return !failed;
}

// Copies what `in` holds from its start into `out`, `size` bytes as its
// status says, and with `print` also its fingerprint; false, errno set,
// when a read or a write failed.
static bool copy_contents(int in, int out, off_t size, std::uint64_t* print) {
  if (print != nullptr)
    return copy_fingerprinted(in, out, size, *print);
  // In the kernel while it can, without a round trip through our memory.
  off_t done = 0;
  while (done < size) {
    ssize_t n = sendfile(out, in, nullptr, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && done == 0 && (errno == EINVAL || errno == ENOSYS))
      break;  // no sendfile between these two: the plain way below
    if (n < 0)
      return false;
    if (n == 0)
      return true;  // the file shrank meanwhile: what there was is copied
    done += n;
  }
  if (done == size)
    return true;
  std::vector<char> chunk(kCopyChunk);
  for (;;) {
    ssize_t n = read(in, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    if (!write_all(out, chunk.data(), static_cast<size_t>(n)))
      return false;
  }
}

// Gives the file the permission bits `mode`. A file system that keeps no
// such bits (a FAT drive) may refuse; the copy is still right when the
// file's read-only state is the wanted one.
static bool set_mode(int fd, mode_t mode) {
  if (fchmod(fd, mode) == 0)
    return true;
  int refused = errno;
  struct stat now {};
  if (fstat(fd, &now) == 0 &&
      ((now.st_mode & kWriteBits) == 0) == ((mode & kWriteBits) == 0))
    return true;
  errno = refused;
  return false;
}

// The process's file mode creation mask, read once.
static mode_t creation_mask() {
  static const mode_t mask = [] {
    mode_t was = umask(0);
    umask(was);
    return was;
  }();
  return mask;
}

// Writes the new file `out`, made by the caller with the permission bits of
// `source`, from `in` and gives it the times of `source`, and its bits
// where the creation mask took some away.
bool finish_copy(int out,
                 const timespec& accessed,
                 const timespec& modified,
                 mode_t mode) {
  const timespec times[2] = {accessed, modified};
  if (futimens(out, times) != 0)
    return false;
  return (mode & (creation_mask() | 07000)) == 0 || set_mode(out, mode);
}

static bool write_copy(int in,
                       int out,
                       const struct stat& source,
                       std::uint64_t* print) {
  return copy_contents(in, out, source.st_size, print) &&
         finish_copy(out, source.st_atim, source.st_mtim,
                     source.st_mode & 07777);
}

// Opens `from` to copy it; false, `error` set, when it is no file to copy.
// Read as contents are, through links wherever they lead.
static bool open_source(const fs::path& from,
                        int& in,
                        struct stat& source,
                        std::error_code& error) {
  error.clear();
  // Not blocking, so that a FIFO of that name cannot hold the copy up.
  in = open_to_read_anywhere(from, O_RDONLY | O_NONBLOCK);
  if (in < 0) {
    error = last_error();
    return false;
  }
  if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
    if (S_ISDIR(source.st_mode))
      errno = EISDIR;
    else if (source.st_mode != 0)
      errno = EINVAL;  // not a file to copy
    error = last_error();
    close(in);
    return false;
  }
  return true;
}

// Where a copy writes its new file: a name in an opened folder, or a path
// of the game folder.
static int open_target(const CopyTarget& to, int flags, mode_t mode) {
  if (to.path != nullptr)
    return open_beneath(*to.path, flags, mode);
  int fd;
  do {
    fd = openat(to.folder, to.name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

static void remove_target(const CopyTarget& to) {
  int error = errno;
  if (to.path != nullptr)
    remove_file(*to.path);
  else
    unlinkat(to.folder, to.name, 0);
  errno = error;
}

// Closes the copy's file `out`, written whole when `copied`; a copy that
// failed, also at its close (where a write error may show only then), is
// removed again with `error` set. Whether the copy stands.
bool end_copy(int out,
              bool copied,
              const CopyTarget& to,
              std::error_code& error) {
  if (!copied)
    error = last_error();
  // A write error may show only when the file is closed.
  if (close(out) != 0 && copied) {
    error = last_error();
    copied = false;
  }
  if (!copied)
    remove_target(to);
  return copied;
}

// Creates the copy's file at `to` with `mode`: never through a link of
// that name (O_EXCL), a leftover of a killed copy removed first when
// `replace_leftover`. The open file, or -1 with `error`.
int create_target(const CopyTarget& to,
                  mode_t mode,
                  bool replace_leftover,
                  std::error_code& error) {
  int flags = O_WRONLY | O_CREAT | O_EXCL;
  int out = open_target(to, flags, mode);
  if (out < 0 && errno == EEXIST && replace_leftover) {
    remove_target(to);
    out = open_target(to, flags, mode);
  }
  if (out < 0)
    error = last_error();
  return out;
}

// Copies what the open `in` holds into a new file `to`; with
// `replace_leftover`, a file already of that name (an earlier copy's
// leftover) goes first; with `keep_owner`, the copy gets the source's owner
// where that is allowed. A copy that fails is removed again.
static bool copy_from_open(int in,
                           const struct stat& source,
                           const CopyTarget& to,
                           bool replace_leftover,
                           bool keep_owner,
                           std::error_code& error,
                           std::uint64_t* print) {
  int out = create_target(to, source.st_mode & 0777, replace_leftover, error);
  if (out < 0)
    return false;
  if (keep_owner && fchown(out, source.st_uid, source.st_gid) != 0) {
    // Only a user allowed to give files away keeps the owner.
  }
  bool copied = write_copy(in, out, source, print);
  if (copied && keep_owner && fsync(out) != 0)
    copied = false;
  return end_copy(out, copied, to, error);
}

static bool copy_into_new(const fs::path& from,
                          const CopyTarget& to,
                          bool replace_leftover,
                          std::error_code& error,
                          std::uint64_t* print) {
  int in = -1;
  struct stat source {};
  if (!open_source(from, in, source, error))
    return false;
  bool copied =
      copy_from_open(in, source, to, replace_leftover, false, error, print);
  close(in);
  return copied;
}

bool copy_file_exact(const fs::path& from,
                     const fs::path& to,
                     std::error_code& error,
                     std::uint64_t* print) {
  CopyTarget target;
  target.path = &to;
  return copy_into_new(from, target, true, error, print);
}

bool copy_file_new(const fs::path& from,
                   const fs::path& to,
                   std::error_code& error,
                   std::uint64_t* print) {
  // Made here, so nothing of anyone else's is in the way.
  CopyTarget target;
  target.path = &to;
  return copy_into_new(from, target, false, error, print);
}

bool copy_file_at(const fs::path& from,
                  int folder,
                  const std::string& name,
                  bool replace_leftover,
                  std::error_code& error,
                  std::uint64_t* print) {
  CopyTarget target;
  target.folder = folder;
  target.name = name.c_str();
  return copy_into_new(from, target, replace_leftover, error, print);
}

// Puts a copy of `from_name` in `from_folder` in the place of `to_name` in
// `to_folder`, the two on different file systems: written whole beside the
// target with its permissions, owner where allowed and time, put on the
// disk, renamed over the target; then the original goes.
bool copy_across(int from_folder,
                 const std::string& from_name,
                 int to_folder,
                 const std::string& to_name) {
  // Never through a link, as the rename would not go through one either.
  int in = openat(from_folder, from_name.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0)
    return false;
  struct stat source {};
  if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
    close(in);
    errno = EXDEV;
    return false;
  }
  std::string temp = to_name + std::string(kPartSuffix);
  CopyTarget target;
  target.folder = to_folder;
  target.name = temp.c_str();
  std::error_code error;
  bool copied = copy_from_open(in, source, target, true, true, error, nullptr);
  close(in);
  if (!copied)
    return false;
  if (renameat(to_folder, temp.c_str(), to_folder, to_name.c_str()) != 0) {
    remove_target(target);
    return false;
  }
  // Where the original cannot go, the target holds it all the same.
  unlinkat(from_folder, from_name.c_str(), 0);
  return true;
}

bool keep_as(const fs::path& file,
             const fs::path& saved,
             std::error_code& error) {
  error.clear();
  std::string saved_name;
  int saved_folder = open_parent(saved, saved_name);
  if (saved_folder < 0 && saved_folder != AT_FDCWD) {
    error = last_error();
    return false;
  }
  // The file itself, a link at its end followed while it stays inside the
  // game folder: a second name of a file outside would tie the saved
  // original to it, so such a file is copied instead.
  bool kept = false;
  int fd = open_beneath(file, O_PATH);
  if (fd >= 0) {
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      std::string opened = "/proc/self/fd/" + std::to_string(fd);
      kept = linkat(AT_FDCWD, opened.c_str(), saved_folder, saved_name.c_str(),
                    AT_SYMLINK_FOLLOW) == 0;
      if (!kept && errno == EEXIST &&
          unlinkat(saved_folder, saved_name.c_str(), 0) == 0)
        kept = linkat(AT_FDCWD, opened.c_str(), saved_folder,
                      saved_name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    close(fd);
  }
  if (!kept) {
    CopyTarget target;
    target.folder = saved_folder;
    target.name = saved_name.c_str();
    kept = copy_into_new(file, target, true, error, nullptr);
  }
  close_folder(saved_folder);
  return kept;
}

bool keep_link_as(const fs::path& link, const fs::path& saved) {
  std::string text;
  if (!read_link_text(link, text))
    return false;
  std::string name;
  int folder = open_parent(saved, name);
  if (folder < 0 && folder != AT_FDCWD)
    return false;
  unlinkat(folder, name.c_str(), 0);
  bool kept = symlinkat(text.c_str(), folder, name.c_str()) == 0;
  close_folder(folder);
  return kept;
}
