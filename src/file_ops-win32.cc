#include "file_ops.h"

#include <windows.h>

namespace fs = std::filesystem;

// The attributes a replaced file carries over to its replacement.
static constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool create_new_file(const fs::path& file) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  return CloseHandle(handle) != 0;
}

bool is_read_only(const fs::path& file) {
  DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool sync_file(const fs::path& file) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  bool synced = FlushFileBuffers(handle) != 0;
  return CloseHandle(handle) != 0 && synced;
}

bool replace_file(const fs::path& replacement, const fs::path& file) {
  DWORD old_attributes = GetFileAttributesW(file.c_str());
  if (old_attributes != INVALID_FILE_ATTRIBUTES) {
    DWORD attributes = old_attributes & kKeptAttributes;
    if (SetFileAttributesW(
            replacement.c_str(),
            attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL) == 0)
      return false;
  }
  return MoveFileExW(replacement.c_str(), file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool remove_file(const fs::path& file) {
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(file.c_str()) != 0;
}
