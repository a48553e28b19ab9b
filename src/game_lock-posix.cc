#include "game_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

// An fcntl lock rather than flock: Wine takes the same kind for the locks of
// the Windows build, so the two builds exclude each other too.
static int lock_fd = -1;

LockResult take_game_lock(const std::filesystem::path& lock_file) {
  if (lock_fd >= 0)
    return LockResult::taken;
  int fd = open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    return LockResult::failed;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 1;
  if (fcntl(fd, F_SETLK, &whole) != 0) {
    bool busy = errno == EACCES || errno == EAGAIN;
    close(fd);
    return busy ? LockResult::busy : LockResult::failed;
  }
  lock_fd = fd;
  return LockResult::taken;
}

void release_game_lock() {
  if (lock_fd < 0)
    return;
  close(lock_fd);
  lock_fd = -1;
}
