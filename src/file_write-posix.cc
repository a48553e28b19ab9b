/*
 * Both writers open through open_beneath() and check on the open descriptor that it is a regular
 * file before any byte is written.
 */
#include "file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "beneath-posix.h"

namespace fs = std::filesystem;

WriteAt write_at(const fs::path& file,
                 std::uint64_t offset,
                 const char* data,
                 size_t size) {
  // O_NONBLOCK keeps the open from waiting at a FIFO that has no reader.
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
  // A short count is not continued: 60 of 100 bytes written gives failed.
  return closed && n >= 0 && static_cast<size_t>(n) == size ? WriteAt::whole
                                                            : WriteAt::failed;
}

bool append_file(const fs::path& file, std::string_view text) {
  int fd = open_beneath(
      file, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0)
    return false;
  struct stat info {};
  bool whole = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
               write_all(fd, text.data(), text.size());
  // close() comes first, so that the descriptor is released even when the write failed.
  return close(fd) == 0 && whole;
}
