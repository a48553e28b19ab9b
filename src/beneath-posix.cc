#include "beneath-posix.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <string>
#include <system_error>
#include <vector>

#include "fold_case.h"

namespace fs = std::filesystem;

// Links followed at most, as the system follows them.
static constexpr int kMostLinks = 40;
// The installer's own folder, as fold_case() spells every spelling of it.
static constexpr std::string_view kUndoFolderFolded = "tolmback";
// Times the kernel may ask an open to be tried again, when a folder was
// renamed during it and it could not tell whether a ".." stayed inside.
static constexpr int kMostRetries = 8;
std::int64_t nanoseconds_of(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

timespec timespec_of(std::int64_t time_ns) {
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

void reach_folder_outside(const std::string& folder) {
  if (std::find(linked_folders_outside.begin(), linked_folders_outside.end(),
                folder) == linked_folders_outside.end())
    linked_folders_outside.push_back(folder);
}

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
bool below_undo_folder(std::string_view path) {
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
bool look_at(const fs::path& path, struct stat& info) {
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
bool look_through_links(const fs::path& path, struct stat& info) {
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

std::error_code last_error() {
  return std::error_code(errno, std::generic_category());
}

// Writes all `size` bytes; false, errno set, at a failed or short write.
bool write_all(int fd, const char* data, size_t size) {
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
