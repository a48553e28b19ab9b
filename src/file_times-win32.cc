/*
 * Converts between nanoseconds since 1970 and FILETIME, which counts steps of 100 ns since 1601,
 * by shifting with kSteps1601To1970.
 */
#include "file_times.h"

#include <windows.h>

#include "beneath-win32.h"

namespace fs = std::filesystem;

bool file_time(const fs::path& file, std::int64_t& time_ns) {
  HANDLE handle = open_followed(file);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  FILETIME written{};
  bool known = GetFileTime(handle, nullptr, nullptr, &written) != 0;
  CloseHandle(handle);
  if (!known)
    return false;
  std::int64_t steps =
      static_cast<std::int64_t>(
          (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) |
          written.dwLowDateTime) -
      kSteps1601To1970;
  time_ns = steps * kNsPerStep;
  return true;
}

bool set_file_time(const fs::path& file, std::int64_t time_ns) {
  // In whole steps of 100 ns, the earlier one for a time between two.
  std::int64_t steps = time_ns / kNsPerStep;
  // Division rounds toward zero: -150 ns gives step -1 with remainder -50, so one more is taken
  // off to reach -2, the earlier step; 150 ns stays at 1.
  if (time_ns % kNsPerStep < 0)
    --steps;
  std::uint64_t at = static_cast<std::uint64_t>(steps + kSteps1601To1970);
  FILETIME written{static_cast<DWORD>(at), static_cast<DWORD>(at >> 32)};
  // FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened here too.
  HANDLE handle =
      CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  bool set = SetFileTime(handle, nullptr, nullptr, &written) != 0;
  return CloseHandle(handle) != 0 && set;
}
