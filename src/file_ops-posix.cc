#include "file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "beneath-posix.h"
#include "fingerprint.h"
#include "paths.h"

namespace fs = std::filesystem;

// Bytes read and written at a time by a copy.
static constexpr size_t kCopyChunk = 1 << 17;
// Links followed at most, as the system follows them.
static constexpr int kMostLinks = 40;
// The write bits: a file without any of them is read-only.
static constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
// The installer's own folder, as fold_case() spells every spelling of it.
static constexpr std::string_view kUndoFolderFolded = "tolmback";
// Times the kernel may ask an open to be tried again, when a folder was
// renamed during it and it could not tell whether a ".." stayed inside.
static constexpr int kMostRetries = 8;
// What a copy that replaces a file writes first, beside it.
static constexpr std::string_view kPartSuffix = ".tolm-part";

static std::int64_t nanoseconds_of(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

static timespec timespec_of(std::int64_t time_ns) {
  std::int64_t seconds = time_ns / 1000000000;
  std::int64_t rest = time_ns % 1000000000;
  if (rest < 0) {
    rest += 1000000000;
    --seconds;
  }
  return {static_cast<time_t>(seconds), static_cast<long>(rest)};
}

// Set by the tests, or once the kernel has said it has no openat2.
// Atomic: files are opened and removed from more than one thread (at_once).
static std::atomic<bool> walk_forced = false;
static std::atomic<bool> kernel_lacks_openat2 = false;

// The folders outside the game folder that a link in it leads to, as
// file_behind_links() found them: the only places outside that the opening
// functions reach.
static std::vector<std::string> linked_folders_outside;

void force_component_walk(bool forced) {
  walk_forced = forced;
}

// The components of a path with "/" between them, empty ones left out.
static std::deque<std::string> components_of(std::string_view path) {
  std::deque<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos)
      end = path.size();
    if (end > start)
      names.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// True when the first component of the relative `path` (past any ".") is
// the installer's folder, in any letter case.
static bool below_undo_folder(std::string_view path) {
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos)
      end = path.size();
    std::string_view name = path.substr(start, end - start);
    if (!name.empty() && name != ".")
      return name.size() == kUndoFolderFolded.size() &&
             fold_case(name) == kUndoFolderFolded;
    start = end + 1;
  }
  return false;
}

// True when the absolute `path` is a folder that file_behind_links() found
// outside, or lies directly in one.
static bool in_linked_folder_outside(const std::string& path) {
  std::string folder = fs::path(path).parent_path().native();
  for (const std::string& outside : linked_folders_outside) {
    if (path == outside || folder == outside)
      return true;
  }
  return false;
}

// Where the link `name` in the folder `at` points; false when it is none.
static bool read_link_at(int at, const char* name, std::string& text) {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = readlinkat(at, name, buffer.data(), buffer.size());
    if (n < 0)
      return false;
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      text = std::move(buffer);
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The kernel's own resolution below the game folder.
static int open_by_kernel(const char* path,
                          int flags,
                          mode_t mode,
                          bool no_links) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | (no_links ? RESOLVE_NO_SYMLINKS : 0);
  for (int tries = 0;; ++tries) {
    long fd = syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
    if (fd >= 0)
      return static_cast<int>(fd);
    if (errno == EINTR || (errno == EAGAIN && tries < kMostRetries))
      continue;
    return -1;
  }
}

// The same, one component at a time, for a kernel without openat2: every
// folder on the way is opened without following a link, and a link's text
// is taken in its place only when it stays inside the game folder. A ".."
// may go back up, but never above the game folder.
static int open_by_walk(const std::string& path,
                        int flags,
                        mode_t mode,
                        bool no_links) {
  std::deque<std::string> names = components_of(path);
  if (names.empty())
    names.emplace_back(".");
  std::vector<int> folders;  // the folders entered; none: the game folder
  auto close_folders = [&folders] {
    for (int folder : folders)
      close(folder);
  };
  auto fail = [&close_folders](int error) {
    close_folders();
    errno = error;
    return -1;
  };
  int links = 0;
  while (!names.empty()) {
    std::string name = std::move(names.front());
    names.pop_front();
    bool last = names.empty();
    int at = folders.empty() ? AT_FDCWD : folders.back();
    if (name == "..") {
      if (folders.empty())
        return fail(EXDEV);
      close(folders.back());
      folders.pop_back();
      if (last)
        names.emplace_back(".");
      continue;
    }
    if (name == "." && !last)
      continue;
    int error;
    if (!last) {
      int fd = openat(at, name.c_str(),
                      O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        folders.push_back(fd);
        continue;
      }
      error = errno;
    } else {
      int fd = openat(at, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd >= 0) {
        // O_PATH with O_NOFOLLOW opens a link itself.
        struct stat info {};
        bool is_link = (flags & O_PATH) != 0 && fstat(fd, &info) == 0 &&
                       S_ISLNK(info.st_mode);
        if (!is_link || (flags & O_NOFOLLOW) != 0) {
          close_folders();
          return fd;
        }
        close(fd);
        error = ELOOP;
      } else {
        error = errno;
        if ((flags & O_NOFOLLOW) != 0)
          return fail(error);
      }
    }
    if (error != ELOOP && error != ENOTDIR)
      return fail(error);
    std::string target;
    if (!read_link_at(at, name.c_str(), target))
      return fail(error);
    if (no_links || ++links > kMostLinks)
      return fail(ELOOP);
    if (target.empty())
      return fail(ENOENT);
    if (target.front() == '/')
      return fail(EXDEV);
    std::deque<std::string> more = components_of(target);
    if (more.empty())
      more.emplace_back(".");
    names.insert(names.begin(), more.begin(), more.end());
  }
  return fail(ENOENT);
}

int open_beneath(const fs::path& path, int flags, mode_t mode) {
  const std::string& text = path.native();
  if (text.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (text.front() == '/') {
    if (!in_linked_folder_outside(text)) {
      errno = EXDEV;
      return -1;
    }
    int fd;
    do {
      fd = openat(AT_FDCWD, text.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
  }
  bool no_links = below_undo_folder(text);
  if (!walk_forced && !kernel_lacks_openat2) {
    int fd = open_by_kernel(text.c_str(), flags, mode, no_links);
    if (fd >= 0 || errno != ENOSYS)
      return fd;
    kernel_lacks_openat2 = true;
  }
  return open_by_walk(text, flags, mode, no_links);
}

int open_to_read_anywhere(const fs::path& path, int flags) {
  const std::string& text = path.native();
  if (text.empty() || text.front() == '/' || below_undo_folder(text))
    return open_beneath(path, flags);
  int fd;
  do {
    fd = openat(AT_FDCWD, text.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int open_parent(const fs::path& path, std::string& name, bool readable) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/')
    text.pop_back();
  size_t slash = text.rfind('/');
  name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    errno = name == ".." ? EXDEV : EINVAL;
    return -1;
  }
  if (slash == std::string::npos && !readable)
    return AT_FDCWD;
  std::string folder = slash == std::string::npos ? std::string(".")
                       : slash == 0               ? std::string("/")
                                                  : text.substr(0, slash);
  int fd = -1;
  if (readable)
    fd = open_beneath(folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0 && (!readable || errno == EACCES))
    fd = open_beneath(folder, O_PATH | O_DIRECTORY);
  return fd;
}

void close_folder(int folder) {
  if (folder >= 0)
    close(folder);
}

bool read_link_text(const fs::path& path, std::string& text) {
  std::string name;
  int folder = open_parent(path, name);
  if (folder < 0 && folder != AT_FDCWD)
    return false;
  bool read = read_link_at(folder, name.c_str(), text);
  close_folder(folder);
  return read;
}

// A look at `path` without following a link at its end, through its folder
// as open_parent() opens it. False, errno set, when there is no look.
static bool look_at(const fs::path& path, struct stat& info) {
  std::string name;
  int folder = open_parent(path, name);
  if (folder < 0 && folder != AT_FDCWD)
    return false;
  bool looked = fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  int error = errno;
  close_folder(folder);
  errno = error;
  return looked;
}

// A look at what `path` stands for, its links followed as a read follows
// them (anywhere but in TOLMBack, where none is).
static bool look_through_links(const fs::path& path, struct stat& info) {
  const std::string& text = path.native();
  if (text.empty() || text.front() == '/' || below_undo_folder(text)) {
    if (!look_at(path, info))
      return false;
    if (S_ISLNK(info.st_mode)) {
      errno = ELOOP;
      return false;
    }
    return true;
  }
  return fstatat(AT_FDCWD, text.c_str(), &info, 0) == 0;
}

bool create_new_file(const fs::path& file) {
  int fd = open_beneath(file, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK, 0666);
  if (fd < 0)
    return false;
  return close(fd) == 0;
}

bool copy_may_skip(const fs::path& /*file*/) {
  return false;
}

bool is_read_only(const fs::path& file) {
  struct stat info {};
  if (!look_through_links(file, info))
    return false;
  // No write bit at all is read-only as the player meant it, even for a
  // user whom the system would let write anyway.
  if ((info.st_mode & kWriteBits) == 0)
    return true;
  const std::string& text = file.native();
  if (!text.empty() && text.front() != '/' && !below_undo_folder(text))
    return faccessat(AT_FDCWD, text.c_str(), W_OK, 0) != 0;
  std::string name;
  int folder = open_parent(file, name);
  if (folder < 0 && folder != AT_FDCWD)
    return false;
  bool refused = faccessat(folder, name.c_str(), W_OK, 0) != 0;
  close_folder(folder);
  return refused;
}

bool sync_file(const fs::path& file) {
  // Read-only is enough to sync, so a read-only file syncs too.
  int fd = open_beneath(file, O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    return false;
  bool synced = fsync(fd) == 0;
  return close(fd) == 0 && synced;
}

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

// Removals wait for the disk each on its own (where the file system
// discards freed blocks, for each file's blocks to be discarded), and
// reads of many small files wait on the system: several at once overlap
// those waits. Measured on ext4 with discards, the removal of 2,713 files:
// 0.51 s one by one, 0.26 s four at once, a little less at eight; on a
// tmpfs no slower.
void at_once(std::size_t count, const std::function<void(std::size_t)>& each) {
  constexpr unsigned kAtOnce = 8;
  constexpr std::size_t kFew = 32;
  std::atomic<std::size_t> next = 0;
  auto some = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;)
      each(i);
  };
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < kAtOnce && count > kFew; ++i) {
    try {
      helpers.emplace_back(some);
    } catch (const std::system_error&) {
      break;  // no thread to be had: fewer at once
    }
  }
  some();
  for (std::thread& helper : helpers)
    helper.join();
}

static std::error_code last_error() {
  return std::error_code(errno, std::generic_category());
}

// Writes all `size` bytes; false, errno set, at a failed or short write.
static bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      if (n == 0)
        errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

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
static bool finish_copy(int out,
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

bool read_at(const fs::path& file,
             std::uint64_t offset,
             char* data,
             size_t size) {
  int fd = open_to_read_anywhere(file, O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return false;
  }
  off_t at = static_cast<off_t>(offset);
  while (size > 0) {
    ssize_t n = pread(fd, data, size, at);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    data += n;
    size -= static_cast<size_t>(n);
    at += n;
  }
  close(fd);
  return size == 0;
}

WriteAt write_at(const fs::path& file,
                 std::uint64_t offset,
                 const char* data,
                 size_t size) {
  int fd = open_beneath(file, O_WRONLY | O_NONBLOCK);
  if (fd < 0)
    return WriteAt::not_opened;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return WriteAt::not_opened;
  }
  ssize_t n;
  do {
    n = pwrite(fd, data, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  bool closed = close(fd) == 0;
  return closed && n >= 0 && static_cast<size_t>(n) == size ? WriteAt::whole
                                                            : WriteAt::failed;
}

fs::path end_of_links(const fs::path& file) {
  fs::path end = file;
  std::error_code ec;
  for (int i = 0; i <= kMostLinks; ++i) {
    if (!fs::is_symlink(fs::symlink_status(end, ec)))
      return end;
    fs::path target = fs::read_symlink(end, ec);
    if (ec)
      return {};
    end = target.is_absolute() ? target : end.parent_path() / target;
  }
  return {};
}

fs::path file_behind_links(const fs::path& file) {
  fs::path end = end_of_links(file);
  if (end.empty() || end == file)
    return end;
  // A link that leads out of the game folder names a file of the player's
  // there on purpose (one sfall configuration shared by several games):
  // its folder may be reached, and only it.
  bool outside = end.is_absolute();
  for (const fs::path& name : end)
    outside = outside || name == "..";
  if (!outside)
    return end;
  std::error_code ec;
  fs::path absolute = fs::absolute(end, ec);
  if (ec)
    return {};
  std::string folder = absolute.parent_path().native();
  if (std::find(linked_folders_outside.begin(), linked_folders_outside.end(),
                folder) == linked_folders_outside.end())
    linked_folders_outside.push_back(folder);
  return absolute;
}

bool is_dangling_link(const fs::path& file) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(file, ec)) &&
         !fs::exists(fs::status(file, ec));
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
struct CopyTarget {
  int folder = AT_FDCWD;
  const char* name = nullptr;
  const fs::path* path = nullptr;
};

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
static bool end_copy(int out,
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
static int create_target(const CopyTarget& to,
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

// Writes what the plan read of `from` into `out`; false, errno set, when a
// read or a write failed or the source no longer holds those bytes.
static bool write_planned(int out, const PlannedSource& from) {
  if (from.bytes != nullptr)
    return write_all(out, from.bytes, static_cast<size_t>(from.size));
  if (from.size == 0)
    return true;
  int in = open_to_read_anywhere(*from.path, O_RDONLY | O_NONBLOCK);
  if (in < 0)
    return false;
  static char chunk[kCheckedChunk];
  std::uint64_t left = from.size;
  size_t index = 0;
  bool whole = true;
  while (whole && left > 0) {
    size_t wanted =
        static_cast<size_t>(std::min<std::uint64_t>(left, sizeof chunk));
    size_t have = 0;
    while (have < wanted) {
      ssize_t n = read(in, chunk + have, wanted - have);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        if (n == 0)
          errno = kSourceChanged;  // shorter than it was
        break;
      }
      have += static_cast<size_t>(n);
    }
    // A file of one chunk is checked against the whole file's fingerprint.
    bool checkable =
        from.size <= sizeof chunk ||
        (from.chunk_prints != nullptr && index < from.chunk_prints->size());
    std::uint64_t expected = from.size <= sizeof chunk ? from.print
                             : checkable ? (*from.chunk_prints)[index]
                                         : 0;
    if (have < wanted) {
      whole = false;  // errno says why
    } else if (!checkable ||
               fingerprint_bytes(std::string_view(chunk, have)) != expected) {
      errno = kSourceChanged;
      whole = false;
    } else {
      whole = write_all(out, chunk, have);
    }
    left -= have;
    ++index;
  }
  int error = errno;
  close(in);
  errno = error;
  return whole;
}

bool copy_planned_at(const PlannedSource& from,
                     int folder,
                     const std::string& name,
                     bool replace_leftover,
                     std::error_code& error,
                     const struct stat* owner) {
  CopyTarget to;
  to.folder = folder;
  to.name = name.c_str();
  int out = create_target(to, from.mode & 0777, replace_leftover, error);
  if (out < 0)
    return false;
  // Whom a new file belongs to without a change: the process's own user
  // and group, which do not change while it runs.
  static const uid_t user = geteuid();
  static const gid_t group = getegid();
  if (owner != nullptr && (owner->st_uid != user || owner->st_gid != group) &&
      fchown(out, owner->st_uid, owner->st_gid) != 0) {
    // Only a user allowed to give files away keeps the owner; for anyone
    // else the new file is theirs, as any file they write is.
  }
  bool copied = write_planned(out, from) &&
                finish_copy(out, timespec_of(from.accessed_ns),
                            timespec_of(from.modified_ns), from.mode & 07777);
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

bool sync_files(const std::vector<fs::path>& files) {
  if (files.empty())
    return true;
  // The first file's folder, on the same file system: the file itself may
  // be a link kept in TOLMBack, which is never opened.
  std::string name;
  int fd = open_parent(files.front(), name, true);
  if (fd < 0)
    return false;
  // One sync of the whole file system costs about as much as one sync of a
  // file, and also puts the new folders' entries on the disk.
  bool synced = syncfs(fd) == 0;
  return close(fd) == 0 && synced;
}

bool sync_written(const fs::path& folder,
                  const std::vector<std::string>& /*names*/) {
  int fd = open_beneath(folder.empty() ? fs::path(".") : folder,
                        O_RDONLY | O_DIRECTORY);
  if (fd < 0)
    return false;
  // Every file of the line at once, in one sync of the file system.
  bool synced = syncfs(fd) == 0;
  return close(fd) == 0 && synced;
}

bool sync_folder(const fs::path& folder) {
  int fd = open_beneath(folder.empty() ? fs::path(".") : folder,
                        O_RDONLY | O_DIRECTORY);
  if (fd < 0)
    return false;
  bool synced = fsync(fd) == 0;
  return close(fd) == 0 && synced;
}

// Puts a copy of `from_name` in `from_folder` in the place of `to_name` in
// `to_folder`, the two on different file systems: written whole beside the
// target with its permissions, owner where allowed and time, put on the
// disk, renamed over the target; then the original goes.
static bool copy_across(int from_folder,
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

bool count_file_names(const fs::path& file, std::uint64_t& names) {
  struct stat info {};
  if (!look_through_links(file, info) || !S_ISREG(info.st_mode))
    return false;
  names = static_cast<std::uint64_t>(info.st_nlink);
  return true;
}

bool make_file_its_own(const fs::path& file) {
  std::uint64_t names = 0;
  if (!count_file_names(file, names))
    return false;
  if (names <= 1)
    return true;
  // A link's own name is not replaced by a file.
  if (entry_kind(file) != EntryKind::file)
    return false;
  // The copy beside it, then over it: a crash in between leaves the file
  // as it was, beside a part of its copy.
  fs::path copy = copy_temp_path(file);
  std::error_code error;
  if (!copy_file_exact(file, copy, error))
    return false;
  if (!sync_file(copy) || !replace_file(copy, file)) {
    remove_file(copy);
    return false;
  }
  return count_file_names(file, names) && names == 1;
}

bool file_time(const fs::path& file, std::int64_t& time_ns) {
  struct stat info {};
  if (!look_through_links(file, info))
    return false;
  time_ns = nanoseconds_of(info.st_mtim);
  return true;
}

bool set_file_time(const fs::path& file, std::int64_t time_ns) {
  // Read-only is enough to set the times of one's own file.
  int fd = open_beneath(file, O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat info {};
  bool set =
      fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
  timespec times[2] = {{0, UTIME_OMIT}, timespec_of(time_ns)};
  set = set && futimens(fd, times) == 0;
  return close(fd) == 0 && set;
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

EntryKind entry_kind(const fs::path& path) {
  struct stat info {};
  if (!look_at(path, info))
    return errno == ENOENT || errno == ENOTDIR ? EntryKind::absent
                                               : EntryKind::unknown;
  if (S_ISREG(info.st_mode))
    return EntryKind::file;
  if (S_ISDIR(info.st_mode))
    return EntryKind::folder;
  if (S_ISLNK(info.st_mode))
    return EntryKind::link;
  return EntryKind::other;
}

bool is_below_game_folder(const fs::path& path) {
  int fd = open_beneath(path, O_PATH);
  if (fd < 0)
    return false;
  close(fd);
  return true;
}

// A test build of the installer defines this to make opens and reads of
// whole files (the undo record's) fail as a failing disk would: true makes
// this one fail, with EIO. The installer itself has no definition, so the
// weak reference is null there.
bool whole_read_fails() __attribute__((weak));

static bool whole_read_failed() {
  if (whole_read_fails == nullptr || !whole_read_fails())
    return false;
  errno = EIO;
  return true;
}

// Only the Windows build asks this (its XCOPY writes into the file it
// finds); the built-in copy replaces targets whole, links included.
bool leads_out_of_game_folder(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status))
    return false;
  fs::path end = fs::canonical(path, ec);
  fs::path game = fs::canonical(".", ec);
  if (ec)
    return true;
  auto [mismatch, rest] =
      std::mismatch(game.begin(), game.end(), end.begin(), end.end());
  if (mismatch != game.end() || rest == end.end())
    return true;
  return fs::is_regular_file(status) && fs::hard_link_count(path, ec) > 1;
}

bool read_whole_file(const fs::path& file, std::string& bytes) {
  bytes.clear();
  int fd = whole_read_failed()
               ? -1
               : open_beneath(file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat info {};
  bool read_all = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (read_all) {
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t have = 0;
    for (;;) {
      if (have == bytes.size())
        bytes.resize(bytes.size() + kCopyChunk);
      ssize_t n = whole_read_failed()
                      ? -1
                      : read(fd, bytes.data() + have, bytes.size() - have);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        read_all = n == 0;
        break;
      }
      have += static_cast<size_t>(n);
    }
    bytes.resize(have);
  }
  close(fd);
  if (!read_all)
    bytes.clear();
  return read_all;
}

bool append_file(const fs::path& file, std::string_view text) {
  int fd = open_beneath(
      file, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0)
    return false;
  struct stat info {};
  bool whole = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
               write_all(fd, text.data(), text.size());
  return close(fd) == 0 && whole;
}

bool list_entries_of(const fs::path& folder,
                     std::vector<ListedEntry>& entries) {
  // A listing is a read: through links as the file layer reads.
  int fd = open_to_read_anywhere(folder.empty() ? fs::path(".") : folder,
                                 O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (fd < 0)
    return errno == ENOENT;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return false;
  }
  bool whole = true;
  for (;;) {
    errno = 0;
    const dirent* found = readdir(listing);
    if (found == nullptr) {
      whole = errno == 0;
      break;
    }
    std::string_view name = found->d_name;
    if (name == "." || name == "..")
      continue;
    ListedEntry entry;
    entry.name = name;
    entry.file = found->d_type == DT_REG;
    if (found->d_type == DT_LNK || found->d_type == DT_UNKNOWN) {
      // What a link leads to, or an entry the listing did not type.
      struct stat info {};
      if (fstatat(dirfd(listing), found->d_name, &info, 0) == 0)
        entry.file = S_ISREG(info.st_mode);
      else
        entry.unknown = errno != ENOENT;
    }
    entries.push_back(std::move(entry));
  }
  closedir(listing);
  return whole;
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
  if (parent < 0 && parent != AT_FDCWD) {
    if (errno != ENOENT || !make_folders(folder.parent_path()))
      return false;
    parent = open_parent(folder, name);
    if (parent < 0 && parent != AT_FDCWD)
      return false;
  }
  bool made = mkdirat(parent, name.c_str(), 0777) == 0;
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

int open_to_read(const fs::path& file,
                 ReadOpen& how,
                 std::string* link_text,
                 std::uint64_t* size,
                 FileFacts* facts) {
  int flags = O_RDONLY | O_NONBLOCK | (link_text != nullptr ? O_NOFOLLOW : 0);
  int fd = open_to_read_anywhere(file, flags);
  if (fd < 0) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR)
      how = ReadOpen::absent;
    else if (error == ELOOP && link_text != nullptr &&
             read_link_text(file, *link_text))
      how = ReadOpen::link;
    else
      how = ReadOpen::failed;
    errno = error;
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    how = ReadOpen::failed;
    close(fd);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    how = ReadOpen::not_a_file;
    close(fd);
    return -1;
  }
  how = ReadOpen::opened;
  if (size != nullptr)
    *size = static_cast<std::uint64_t>(info.st_size);
  if (facts != nullptr) {
    facts->mode = static_cast<std::uint32_t>(info.st_mode & 07777);
    facts->accessed_ns = nanoseconds_of(info.st_atim);
    facts->modified_ns = nanoseconds_of(info.st_mtim);
  }
  return fd;
}

long long read_some(int handle, char* data, std::size_t size) {
  for (;;) {
    ssize_t n = read(handle, data, size);
    if (n >= 0 || errno != EINTR)
      return n;
  }
}

void close_read(int handle) {
  close(handle);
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
  return close(fd) == 0 && whole ? NewFile::written : NewFile::failed;
}

static EntryKind kind_of(const struct stat& info) {
  if (S_ISREG(info.st_mode))
    return EntryKind::file;
  if (S_ISDIR(info.st_mode))
    return EntryKind::folder;
  return EntryKind::other;
}

EntryKind kind_through_links(const fs::path& path) {
  struct stat info {};
  if (!look_through_links(path, info))
    return errno == ENOENT || errno == ENOTDIR ? EntryKind::absent
                                               : EntryKind::unknown;
  return kind_of(info);
}

bool file_size_of(const fs::path& file, std::uint64_t& size) {
  struct stat info {};
  if (!look_through_links(file, info) || !S_ISREG(info.st_mode))
    return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool link_text_of(const fs::path& link, std::string& text) {
  return read_link_text(link, text);
}
