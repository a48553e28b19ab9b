#ifndef TOLM_BENEATH_POSIX_H_
#define TOLM_BENEATH_POSIX_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Opening paths of the game folder (the current folder) so that nothing
// outside it is ever written: the native file layer, the lock and the
// built-in command layer open every path through these. Anything in the
// game folder may have been put there by someone else, a link included, so
// the kernel checks each path as it resolves it, and a link swapped in
// between a look and a use cannot lead out either.

// Opens `path`, relative to the game folder, as openat(2) does with `flags`
// (O_CLOEXEC added) and `mode`: a link on the way may lead anywhere inside
// the game folder, and a path or link that leads out of it is refused
// (EXDEV). Below the folder TOLMBack, which only the installer writes, no
// link is followed at all, its own name included (ELOOP). An absolute path
// is refused, but for the folder a link of the game folder was found to
// lead to by file_behind_links() (a linked ddraw.ini's own folder).
// -1 with errno set when it does not open.
int open_beneath(const std::filesystem::path& path, int flags, mode_t mode = 0);

// For reading contents only: as open_beneath(), but outside TOLMBack a link
// is followed wherever it leads, as the archive's folders may be kept
// elsewhere and reached through a link. Nothing is ever written through
// such an open.
int open_to_read_anywhere(const std::filesystem::path& path, int flags);

// The folder holding the last component of `path`, opened as open_beneath()
// opens (O_PATH, or with `readable` O_RDONLY, so that it can be synced),
// and that component's name, for the *at calls that act on a name and
// never follow a link at it. AT_FDCWD for a name in the game folder itself,
// unless `readable`. -1 with errno set when the folder does not open, or
// the name is empty, "." or "..".
int open_parent(const std::filesystem::path& path,
                std::string& name,
                bool readable = false);

// Closes a folder from open_parent(); AT_FDCWD is left alone.
void close_folder(int folder);

// Looks at `path` without following a link at its end, through its folder
// as open_parent() opens it. False, errno set, when there is no look.
bool look_at(const std::filesystem::path& path, struct stat& info);

// Looks at what `path` stands for, its links followed as a read follows
// them (anywhere but in TOLMBack, where none is).
bool look_through_links(const std::filesystem::path& path, struct stat& info);

// True when `path` lies below TOLMBack, in any spelling of its name.
bool below_undo_folder(std::string_view path);

// Lets the opening functions reach `folder`, outside the game folder, where
// a link of the game folder was found to lead (file_behind_links()).
void reach_folder_outside(const std::string& folder);

// The file layer's small helpers on open handles.
// Bytes read and written at a time by a copy.
inline constexpr std::size_t kCopyChunk = 1 << 17;
// The write bits: a file without any of them is read-only.
inline constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
// errno as an error code.
std::error_code last_error();
// Writes all `size` bytes; false, errno set, at a failed or short write.
bool write_all(int fd, const char* data, std::size_t size);
// A time as the system keeps it, in nanoseconds since 1970, and back.
std::int64_t nanoseconds_of(const timespec& time);
timespec timespec_of(std::int64_t time_ns);

// Where a symbolic link points, looked at through its folder; false when
// `path` is no link.
bool read_link_text(const std::filesystem::path& path, std::string& text);

// The end of `file`'s links as file_behind_links() finds it, but without
// letting the opening functions reach the folder it lies in when that is
// outside the game folder: for a copy that is to write only inside it.
std::filesystem::path end_of_links(const std::filesystem::path& file);

// Makes the opening functions walk a path one component at a time, as they
// do where the kernel has no openat2(2), rather than letting the kernel
// resolve it; for the tests of that walk.
void force_component_walk(bool forced);

#endif  // TOLM_BENEATH_POSIX_H_
