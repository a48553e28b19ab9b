#include "game_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "beneath-posix.h"
#include "file_remove.h"

// An fcntl lock rather than flock: Wine takes the same kind for the locks of
// the Windows build, so the two builds exclude each other too.
static int lock_fd = -1;

// A test build of the installer defines this to hold the run at a point
// where another installer may come in ("lock": the folder made, the lock not
// yet taken; "unlock": the lock file removed, the lock still held), so that a
// test can start that other one there. The installer itself has no
// definition, so the weak reference is null there.
void pause_at(const char* point) __attribute__((weak));

static void pause_here(const char* point) {
  if (pause_at != nullptr)
    pause_at(point);
}

// The longest note read back.
static constexpr size_t kNoteSize = 64;

LockResult take_game_lock(const std::filesystem::path& lock_file) {
  if (lock_fd >= 0)
    return LockResult::taken;
  pause_here("lock");
  // Never through a link, and only a regular file: anything else of that
  // name is not the installer's lock, and is left as it is.
  int fd =
      open_beneath(lock_file, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0)
    return errno == ENOENT ? LockResult::gone : LockResult::failed;
  struct stat held {};
  if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
    close(fd);
    return LockResult::failed;
  }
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
  // The run that held it before may have removed the file meanwhile: a lock
  // on a file no longer there excludes no one.
  std::string name;
  int folder = open_parent(lock_file, name);
  struct stat named {};
  bool same = (folder >= 0 || folder == AT_FDCWD) &&
              fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
              held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  close_folder(folder);
  if (!same) {
    close(fd);
    return LockResult::gone;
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

void remove_game_lock(const std::filesystem::path& lock_file) {
  // Removed while held: whoever opened it meanwhile finds it gone once the
  // lock is let go, and takes a new one.
  if (lock_fd >= 0) {
    remove_file(lock_file);
    pause_here("unlock");
  }
  release_game_lock();
}

bool game_lock_held() {
  return lock_fd >= 0;
}

bool write_lock_note(std::string_view note) {
  if (lock_fd < 0)
    return false;
  ssize_t n = pwrite(lock_fd, note.data(), note.size(), 0);
  return n == static_cast<ssize_t>(note.size()) &&
         ftruncate(lock_fd, static_cast<off_t>(note.size())) == 0;
}

std::string read_lock_note() {
  if (lock_fd < 0)
    return {};
  char note[kNoteSize];
  ssize_t n = pread(lock_fd, note, sizeof note, 0);
  return n > 0 ? std::string(note, static_cast<size_t>(n)) : std::string();
}
