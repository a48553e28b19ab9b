#include "file_ops.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fingerprint.h"

namespace fs = std::filesystem;

// Bytes read and written at a time by a copy.
static constexpr size_t kCopyChunk = 1 << 17;
// Links followed at most, as the system follows them.
static constexpr int kMostLinks = 40;
// The write bits: a file without any of them is read-only.
static constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

bool create_new_file(const fs::path& file) {
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0)
    return false;
  return close(fd) == 0;
}

bool copy_may_skip(const fs::path& /*file*/) {
  return false;
}

bool is_read_only(const fs::path& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0)
    return false;
  // No write bit at all is read-only as the player meant it, even for a
  // user whom the system would let write anyway.
  if ((info.st_mode & kWriteBits) == 0)
    return true;
  return access(file.c_str(), W_OK) != 0;
}

bool sync_file(const fs::path& file) {
  // Read-only is enough to sync, so a read-only file syncs too.
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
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
static bool write_copy(int in,
                       int out,
                       const struct stat& source,
                       std::uint64_t* print) {
  if (!copy_contents(in, out, source.st_size, print))
    return false;
  const timespec times[2] = {source.st_atim, source.st_mtim};
  if (futimens(out, times) != 0)
    return false;
  mode_t mode = source.st_mode & 07777;
  return (mode & (creation_mask() | 07000)) == 0 || set_mode(out, mode);
}

bool read_at(const fs::path& file,
             std::uint64_t offset,
             char* data,
             size_t size) {
  int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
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
  int fd = open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return WriteAt::not_opened;
  ssize_t n;
  do {
    n = pwrite(fd, data, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  bool closed = close(fd) == 0;
  return closed && n >= 0 && static_cast<size_t>(n) == size ? WriteAt::whole
                                                            : WriteAt::failed;
}

fs::path file_behind_links(const fs::path& file) {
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

bool is_dangling_link(const fs::path& file) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(file, ec)) &&
         !fs::exists(fs::status(file, ec));
}

// Opens `from` to copy it; false, `error` set, when it is no file to copy.
static bool open_source(const fs::path& from,
                        int& in,
                        struct stat& source,
                        std::error_code& error) {
  error.clear();
  // Not blocking, so that a FIFO of that name cannot hold the copy up.
  in = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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

// Copies `from` into a new file `to`; with `replace_leftover`, a file
// already of that name (an earlier copy's leftover) goes first. A copy that
// fails is removed again.
static bool copy_into_new(const fs::path& from,
                          const fs::path& to,
                          bool replace_leftover,
                          std::error_code& error,
                          std::uint64_t* print) {
  int in = -1;
  struct stat source {};
  if (!open_source(from, in, source, error))
    return false;
  int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  mode_t mode = source.st_mode & 0777;
  int out = open(to.c_str(), flags, mode);
  if (out < 0 && errno == EEXIST && replace_leftover && unlink(to.c_str()) == 0)
    out = open(to.c_str(), flags, mode);
  if (out < 0) {
    error = last_error();
    close(in);
    return false;
  }
  bool copied = write_copy(in, out, source, print);
  if (!copied)
    error = last_error();
  // A write error may show only when the file is closed.
  if (close(out) != 0 && copied) {
    error = last_error();
    copied = false;
  }
  close(in);
  if (!copied)
    unlink(to.c_str());
  return copied;
}

bool copy_file_exact(const fs::path& from,
                     const fs::path& to,
                     std::error_code& error,
                     std::uint64_t* print) {
  return copy_into_new(from, to, true, error, print);
}

bool copy_file_new(const fs::path& from,
                   const fs::path& to,
                   std::error_code& error,
                   std::uint64_t* print) {
  // Made here, so nothing of anyone else's is in the way.
  return copy_into_new(from, to, false, error, print);
}

bool sync_files(const std::vector<fs::path>& files) {
  if (files.empty())
    return true;
  int fd = open(files.front().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  // One sync of the whole file system costs about as much as one sync of a
  // file, and also puts the new folders' entries on the disk.
  bool synced = syncfs(fd) == 0;
  return close(fd) == 0 && synced;
}

bool sync_folder(const fs::path& folder) {
  int fd = open(folder.empty() ? "." : folder.c_str(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool synced = fsync(fd) == 0;
  return close(fd) == 0 && synced;
}

bool move_file_over(const fs::path& from, const fs::path& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

// (POSIX side: plain first form)
bool move_entry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec)))
    return false;
  return rename(from.c_str(), to.c_str()) == 0;
}

bool keep_as(const fs::path& file,
             const fs::path& saved,
             std::error_code& error) {
  unlink(saved.c_str());
  if (linkat(AT_FDCWD, file.c_str(), AT_FDCWD, saved.c_str(),
             AT_SYMLINK_FOLLOW) == 0)
    return true;
  return copy_file_exact(file, saved, error);
}

EntryKind entry_kind(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  switch (status.type()) {
    case fs::file_type::not_found:
      return EntryKind::absent;
    case fs::file_type::regular:
      return EntryKind::file;
    case fs::file_type::directory:
      return EntryKind::folder;
    case fs::file_type::symlink:
      return EntryKind::link;
    case fs::file_type::none:
    case fs::file_type::unknown:
      return EntryKind::unknown;
    default:
      return EntryKind::other;
  }
}

bool is_below_game_folder(const fs::path& /*path*/) {
  return true;
}

// (POSIX side: plain first form)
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

// (POSIX side: plain first form)
bool file_time(const fs::path& file, std::int64_t& time_ns) {
  std::error_code ec;
  fs::file_time_type at = fs::last_write_time(file, ec);
  if (ec)
    return false;
  auto since = std::chrono::file_clock::to_sys(at).time_since_epoch();
  time_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return true;
}

// (POSIX side: plain first form)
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

bool read_whole_file(const fs::path& file, std::string& bytes) {
  bytes.clear();
  if (entry_kind(file) != EntryKind::file)
    return false;
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open())
    return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

bool append_file(const fs::path& file, std::string_view text) {
  EntryKind kind = entry_kind(file);
  if (kind != EntryKind::file && kind != EntryKind::absent)
    return false;
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out.is_open())
    return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return !out.fail();
}

bool make_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  return fs::is_directory(fs::symlink_status(folder, ec));
}

bool remove_empty_folder(const fs::path& folder) {
  std::error_code ec;
  return fs::remove(folder, ec);
}

bool remove_tree(const fs::path& top) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(top, ec);
  if (!fs::exists(status))
    return true;
  if (!fs::is_directory(status))
    return remove_file(top);
  bool removed = true;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(top, ec), end; !ec && it != end;
       it.increment(ec))
    entries.push_back(it->path());
  for (const fs::path& entry : entries)
    removed = remove_tree(entry) && removed;
  return fs::remove(top, ec) && removed;
}
