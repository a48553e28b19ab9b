#include "planned_copy-posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "beneath-posix.h"
#include "file_copy-posix.h"
#include "fingerprint.h"

namespace fs = std::filesystem;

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
