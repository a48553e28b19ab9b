/*
 * Reads regular files through POSIX descriptors. Files are opened with O_NONBLOCK, so that a FIFO
 * cannot hold up the open, and then judged by fstat on the descriptor, so that the check and the
 * reads concern the same file. open_to_read hands its descriptor to the caller, who reads with
 * read_some and ends with close_read; read_at and read_whole_file close their own.
 */
#include "file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "beneath-posix.h"

namespace fs = std::filesystem;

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
  // A short read moves data, size and at together: if 100 bytes are wanted and 60 come, the next
  // call asks for 40 at offset + 60. When the file ends first, size stays above 0 and the result
  // is false, with data partly filled.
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
      // A read of 0 bytes must mean the end, so the buffer may not be full here. For a 10-byte
      // file the first read fills it, it grows by kCopyChunk, the next read gives 0, and the
      // resize after the loop cuts it back to 10.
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

int open_to_read(const fs::path& file,
                 ReadOpen& how,
                 std::string* link_text,
                 std::uint64_t* size,
                 FileFacts* facts) {
  int flags = O_RDONLY | O_NONBLOCK | (link_text != nullptr ? O_NOFOLLOW : 0);
  int fd = open_to_read_anywhere(file, flags);
  if (fd < 0) {
    // Kept because read_link_text may change errno, and the caller is to see the error of the
    // open.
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
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    facts->mode = static_cast<std::uint32_t>(info.st_mode & 07777);
    facts->accessed_ns = nanoseconds_of(info.st_atim);
    facts->modified_ns = nanoseconds_of(info.st_mtim);
  }
  return fd;
}

long long read_some(int handle, char* data, std::size_t size) {
  for (;;) {
    ssize_t n = read(handle, data, size);
    // Only an interrupted read is repeated, so a signal does not look like a failed disk.
    if (n >= 0 || errno != EINTR)
      return n;
  }
}

void close_read(int handle) {
  close(handle);
}
