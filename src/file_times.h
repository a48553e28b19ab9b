#ifndef TOLM_FILE_TIMES_H_
#define TOLM_FILE_TIMES_H_

#include <cstdint>
#include <filesystem>

// A file's modification time.

// A file's modification time in nanoseconds since 1970, and setting it, in
// the full resolution the system keeps (on Windows 100 ns).
bool file_time(const std::filesystem::path& file, std::int64_t& time_ns);

bool set_file_time(const std::filesystem::path& file, std::int64_t time_ns);

#endif  // TOLM_FILE_TIMES_H_
