#ifndef TOLM_FILE_COPY_POSIX_H_
#define TOLM_FILE_COPY_POSIX_H_

#include <fcntl.h>
#include <sys/types.h>

#include <ctime>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

// The native copies into an opened folder, under the copies of file_copy.h
// and the planned copies (planned_copy-posix.h).

// Copies the regular file `from` into a new file `name` of the opened
// folder `folder`, as copy_file_exact() does (with `replace_leftover`) or
// copy_file_new() does (without).
bool copy_file_at(const std::filesystem::path& from,
                  int folder,
                  const std::string& name,
                  bool replace_leftover,
                  std::error_code& error,
                  std::uint64_t* print = nullptr);

// Where a copy writes: the name `name` in the opened folder `folder`, or
// with `path` that path, opened beneath the game folder.
struct CopyTarget {
  int folder = AT_FDCWD;
  const char* name = nullptr;
  const std::filesystem::path* path = nullptr;
};

// Gives the written copy `out` the times `accessed` and `modified`, and the
// bits `mode` where the creation mask took some away.
bool finish_copy(int out,
                 const timespec& accessed,
                 const timespec& modified,
                 mode_t mode);

// Closes the copy's file `out`, written whole when `copied`; a copy that
// failed, also at its close (where a write error may show only then), is
// removed again with `error` set. Whether the copy stands.
bool end_copy(int out,
              bool copied,
              const CopyTarget& to,
              std::error_code& error);

// Creates the copy's file at `to` with `mode`: never through a link of
// that name (O_EXCL), a leftover of a killed copy removed first when
// `replace_leftover`. The open file, or -1 with `error`.
int create_target(const CopyTarget& to,
                  mode_t mode,
                  bool replace_leftover,
                  std::error_code& error);

// Puts a copy of `from_name` in `from_folder` in the place of `to_name` in
// `to_folder`, the two on different file systems: written whole beside the
// target with its permissions, owner where allowed and time, put on the
// disk, renamed over the target; then the original goes.
bool copy_across(int from_folder,
                 const std::string& from_name,
                 int to_folder,
                 const std::string& to_name);

#endif  // TOLM_FILE_COPY_POSIX_H_
