#ifndef TOLM_BENEATH_POSIX_H_
#define TOLM_BENEATH_POSIX_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

#include <cstdint>
#include <filesystem>
#include <string>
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

// Copies the regular file `from` into a new file `name` of the opened
// folder `folder`, as copy_file_exact() does (with `replace_leftover`) or
// copy_file_new() does (without).
bool copy_file_at(const std::filesystem::path& from,
                  int folder,
                  const std::string& name,
                  bool replace_leftover,
                  std::error_code& error,
                  std::uint64_t* print = nullptr);

// A source as the copy plan read it, to be written without reading it
// again when its bytes are held (`bytes`), else read again and written
// only chunk by chunk as each is seen to hold what the plan fingerprinted:
// the whole file's fingerprint `print` for a file of one chunk, else
// `chunk_prints`. Either way the new file holds exactly the bytes whose
// fingerprint the record names, or the copy fails.
struct PlannedSource {
  const std::filesystem::path* path = nullptr;
  const char* bytes = nullptr;
  std::uint64_t size = 0;
  std::uint64_t print = 0;
  const std::vector<std::uint64_t>* chunk_prints = nullptr;
  mode_t mode = 0;
  std::int64_t accessed_ns = 0;
  std::int64_t modified_ns = 0;
};

// The error a copy fails with when its source no longer holds what the
// plan read.
inline constexpr int kSourceChanged = ESTALE;

// Writes `from` into a new file `name` of the opened folder `folder`, as
// copy_file_at() does; with `owner`, the new file gets its owner where
// that is allowed.
bool copy_planned_at(const PlannedSource& from,
                     int folder,
                     const std::string& name,
                     bool replace_leftover,
                     std::error_code& error,
                     const struct stat* owner = nullptr);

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
