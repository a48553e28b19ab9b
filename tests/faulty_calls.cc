// Linked into the native test installer tolm_faulty only: one system call
// of the file layer fails, as a disk or a file system can make any one
// fail, so that a test can fail each call of a run in turn. The test says
// which in the environment:
//   TOLM_FAULT_CALL    "KIND:N:ERROR": the Nth call (counted from 1 over the
//                      process) of that kind fails with ERROR ("EIO" or
//                      "EACCES"); N = 0 fails none
//   TOLM_FAULT_COUNTS  a file to which the run appends, as it ends, one line
//                      "KIND COUNT" per kind: how many calls it made
// The kinds, each standing for the calls of the C library that do it:
//   stat        stat, lstat, fstat, fstatat, statx
//   open        open, openat, openat2, fopen, opendir
//   read        read, pread, sendfile (but for the standard streams)
//   getdents64  readdir, getdents64
//   fsync       fsync, fdatasync, syncfs
//   rename      rename, renameat, renameat2
//   unlink      unlink, unlinkat, rmdir, remove
//   link        link, linkat
//   utimensat   utimensat, futimens
// These definitions stand in front of the C library's for the installer and
// for the C++ library it calls (the program is linked to export them), and
// hand every call on to the C library's own. The installer itself has none.
//
// No header that declares these functions is included here (not even
// <string>, which brings <cstdio>), so that the definitions need not repeat
// the C library's exception specifications; the types they take are only
// passed on.

#include <dlfcn.h>
#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

enum Kind {
  kStat,
  kOpen,
  kRead,
  kGetdents,
  kFsync,
  kRename,
  kUnlink,
  kLink,
  kUtimens,
  kKinds
};
constexpr const char* kKindNames[kKinds] = {"stat",       "open",  "read",
                                            "getdents64", "fsync", "rename",
                                            "unlink",     "link",  "utimensat"};

std::atomic<long> counts[kKinds];

struct Fault {
  int kind = -1;
  long call = 0;
  int error = 0;
};

Fault read_fault() {
  Fault fault;
  const char* text = std::getenv("TOLM_FAULT_CALL");
  const char* first = text ? std::strchr(text, ':') : nullptr;
  const char* second = first ? std::strchr(first + 1, ':') : nullptr;
  if (second == nullptr)
    return fault;
  for (int k = 0; k < kKinds; ++k) {
    std::size_t length = std::strlen(kKindNames[k]);
    if (length == static_cast<std::size_t>(first - text) &&
        std::strncmp(text, kKindNames[k], length) == 0)
      fault.kind = k;
  }
  fault.call = std::atol(first + 1);
  fault.error = std::strcmp(second + 1, "EACCES") == 0 ? EACCES : EIO;
  return fault;
}

// Counts one call of `kind`; true (with errno set) when it is to fail.
bool fails(Kind kind) {
  static const Fault fault = read_fault();
  long call = ++counts[kind];
  if (fault.kind != kind || fault.call == 0 || call != fault.call)
    return false;
  errno = fault.error;
  return true;
}

// The C library's own definition of `name`.
template <typename Function>
Function next(Function& cached, const char* name) {
  if (cached == nullptr)
    cached = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
  return cached;
}

#define HAND_ON(name, ...)                      \
  static decltype(&name) real_##name = nullptr; \
  return next(real_##name, #name)(__VA_ARGS__)

// The counts, appended to TOLM_FAULT_COUNTS as the run ends.
struct CountsAtExit {
  ~CountsAtExit();
} counts_at_exit;

}  // namespace

struct stat;
struct statx;
struct dirent;
struct dirent64;
struct __dirstream;
struct _IO_FILE;
struct timespec;

extern "C" {

long syscall(long number, ...);
long write(int fd, const void* data, unsigned long size);
int close(int fd);
int open(const char* path, int flags, ...);

int stat(const char* path, struct stat* info) {
  if (fails(kStat))
    return -1;
  HAND_ON(stat, path, info);
}
int stat64(const char* path, struct stat* info) {
  if (fails(kStat))
    return -1;
  HAND_ON(stat64, path, info);
}
int lstat(const char* path, struct stat* info) {
  if (fails(kStat))
    return -1;
  HAND_ON(lstat, path, info);
}
int lstat64(const char* path, struct stat* info) {
  if (fails(kStat))
    return -1;
  HAND_ON(lstat64, path, info);
}
int fstat(int fd, struct stat* info) {
  if (fd > 2 && fails(kStat))
    return -1;
  HAND_ON(fstat, fd, info);
}
int fstat64(int fd, struct stat* info) {
  if (fd > 2 && fails(kStat))
    return -1;
  HAND_ON(fstat64, fd, info);
}
int fstatat(int folder, const char* path, struct stat* info, int flags) {
  if (fails(kStat))
    return -1;
  HAND_ON(fstatat, folder, path, info, flags);
}
int fstatat64(int folder, const char* path, struct stat* info, int flags) {
  if (fails(kStat))
    return -1;
  HAND_ON(fstatat64, folder, path, info, flags);
}
int statx(int folder,
          const char* path,
          int flags,
          unsigned mask,
          struct statx* info) {
  if (fails(kStat))
    return -1;
  HAND_ON(statx, folder, path, flags, mask, info);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  unsigned mode = va_arg(args, unsigned);
  va_end(args);
  if (fails(kOpen))
    return -1;
  HAND_ON(open, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  unsigned mode = va_arg(args, unsigned);
  va_end(args);
  if (fails(kOpen))
    return -1;
  HAND_ON(open64, path, flags, mode);
}
int openat(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  unsigned mode = va_arg(args, unsigned);
  va_end(args);
  if (fails(kOpen))
    return -1;
  HAND_ON(openat, folder, path, flags, mode);
}
int openat64(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  unsigned mode = va_arg(args, unsigned);
  va_end(args);
  if (fails(kOpen))
    return -1;
  HAND_ON(openat64, folder, path, flags, mode);
}
_IO_FILE* fopen(const char* path, const char* how) {
  if (fails(kOpen))
    return nullptr;
  HAND_ON(fopen, path, how);
}
_IO_FILE* fopen64(const char* path, const char* how) {
  if (fails(kOpen))
    return nullptr;
  HAND_ON(fopen64, path, how);
}
__dirstream* opendir(const char* path) {
  if (fails(kOpen))
    return nullptr;
  HAND_ON(opendir, path);
}
__dirstream* fdopendir(int fd) {
  HAND_ON(fdopendir, fd);
}

long read(int fd, void* data, unsigned long size) {
  if (fd > 2 && fails(kRead))
    return -1;
  HAND_ON(read, fd, data, size);
}
long pread(int fd, void* data, unsigned long size, long offset) {
  if (fails(kRead))
    return -1;
  HAND_ON(pread, fd, data, size, offset);
}
long pread64(int fd, void* data, unsigned long size, long offset) {
  if (fails(kRead))
    return -1;
  HAND_ON(pread64, fd, data, size, offset);
}
long sendfile(int to, int from, long* offset, unsigned long size) {
  if (fails(kRead))
    return -1;
  HAND_ON(sendfile, to, from, offset, size);
}

dirent* readdir(__dirstream* folder) {
  if (fails(kGetdents))
    return nullptr;
  HAND_ON(readdir, folder);
}
dirent64* readdir64(__dirstream* folder) {
  if (fails(kGetdents))
    return nullptr;
  HAND_ON(readdir64, folder);
}
long getdents64(int fd, void* data, unsigned long size) {
  if (fails(kGetdents))
    return -1;
  HAND_ON(getdents64, fd, data, size);
}

int fsync(int fd) {
  if (fails(kFsync))
    return -1;
  HAND_ON(fsync, fd);
}
int fdatasync(int fd) {
  if (fails(kFsync))
    return -1;
  HAND_ON(fdatasync, fd);
}
int syncfs(int fd) {
  if (fails(kFsync))
    return -1;
  HAND_ON(syncfs, fd);
}

int rename(const char* from, const char* to) {
  if (fails(kRename))
    return -1;
  HAND_ON(rename, from, to);
}
int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  if (fails(kRename))
    return -1;
  HAND_ON(renameat, from_folder, from, to_folder, to);
}
int renameat2(int from_folder,
              const char* from,
              int to_folder,
              const char* to,
              unsigned flags) {
  if (fails(kRename))
    return -1;
  HAND_ON(renameat2, from_folder, from, to_folder, to, flags);
}

int unlink(const char* path) {
  if (fails(kUnlink))
    return -1;
  HAND_ON(unlink, path);
}
int unlinkat(int folder, const char* path, int flags) {
  if (fails(kUnlink))
    return -1;
  HAND_ON(unlinkat, folder, path, flags);
}
int rmdir(const char* path) {
  if (fails(kUnlink))
    return -1;
  HAND_ON(rmdir, path);
}
int remove(const char* path) {
  if (fails(kUnlink))
    return -1;
  HAND_ON(remove, path);
}

int link(const char* from, const char* to) {
  if (fails(kLink))
    return -1;
  HAND_ON(link, from, to);
}
int linkat(int from_folder,
           const char* from,
           int to_folder,
           const char* to,
           int flags) {
  if (fails(kLink))
    return -1;
  HAND_ON(linkat, from_folder, from, to_folder, to, flags);
}

int utimensat(int folder,
              const char* path,
              const struct timespec* times,
              int flags) {
  if (fails(kUtimens))
    return -1;
  HAND_ON(utimensat, folder, path, times, flags);
}
int futimens(int fd, const struct timespec* times) {
  if (fails(kUtimens))
    return -1;
  HAND_ON(futimens, fd, times);
}

// openat2 has no wrapper of its own: the file layer calls it through
// syscall(), and so may other calls of the kinds above.
long syscall(long number, ...) {
  va_list args;
  va_start(args, number);
  long a[6];
  for (long& arg : a)
    arg = va_arg(args, long);
  va_end(args);
  Kind kind = kKinds;
  switch (number) {
    case SYS_openat2:
    case SYS_openat:
      kind = kOpen;
      break;
    case SYS_statx:
    case SYS_newfstatat:
      kind = kStat;
      break;
    case SYS_getdents64:
      kind = kGetdents;
      break;
    case SYS_renameat2:
      kind = kRename;
      break;
  }
  if (kind != kKinds && fails(kind))
    return -1;
  HAND_ON(syscall, number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

}  // extern "C"

CountsAtExit::~CountsAtExit() {
  const char* file = std::getenv("TOLM_FAULT_COUNTS");
  if (file == nullptr || *file == '\0')
    return;
  char text[kKinds * 40];
  std::size_t size = 0;
  for (int k = 0; k < kKinds; ++k) {
    std::size_t length = std::strlen(kKindNames[k]);
    std::memcpy(text + size, kKindNames[k], length);
    size += length;
    text[size++] = ' ';
    char digits[24];
    int n = 0;
    for (long count = counts[k]; n == 0 || count > 0; count /= 10)
      digits[n++] = static_cast<char>('0' + count % 10);
    while (n > 0)
      text[size++] = digits[--n];
    text[size++] = '\n';
  }
  static decltype(&open) real_open = nullptr;
  // O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC
  int fd = next(real_open, "open")(file, 01 | 0100 | 02000 | 02000000, 0644);
  if (fd < 0)
    return;
  (void)write(fd, text, size);
  close(fd);
}
