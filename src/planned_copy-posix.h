#ifndef TOLM_PLANNED_COPY_POSIX_H_
#define TOLM_PLANNED_COPY_POSIX_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// The built-in copy of a planned source: the bytes the copy plan read and
// fingerprinted, and nothing else.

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

#endif  // TOLM_PLANNED_COPY_POSIX_H_
