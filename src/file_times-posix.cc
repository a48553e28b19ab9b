/*
 * Reads a modification time by path, and sets one through an open descriptor, so that the check of
 * its kind and the change reach the same file.
 */
#include "file_times.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "beneath-posix.h"

namespace fs = std::filesystem;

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
  // The first entry is the access time, which UTIME_OMIT leaves as it was.
  timespec times[2] = {{0, UTIME_OMIT}, timespec_of(time_ns)};
  set = set && futimens(fd, times) == 0;
  return close(fd) == 0 && set;
}
