#include "file_sync.h"

#include <windows.h>

#include <string>
#include <vector>

#include "beneath-win32.h"
#include "paths.h"

namespace fs = std::filesystem;

// Flushes a file through a handle open for writing, which a read-only file
// gets only once it is made writable for the moment.
static bool flush_file(const fs::path& file) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  bool synced = FlushFileBuffers(handle) != 0;
  return CloseHandle(handle) != 0 && synced;
}

bool sync_file(const fs::path& file) {
  DWORD attributes = GetFileAttributesW(file.c_str());
  bool read_only = attributes != INVALID_FILE_ATTRIBUTES &&
                   (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (read_only)
    SetFileAttributesW(file.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  bool synced = flush_file(file);
  if (read_only)
    SetFileAttributesW(file.c_str(), attributes);
  return synced;
}

bool sync_files(const std::vector<fs::path>& files) {
  bool synced = true;
  for (const fs::path& file : files)
    synced = sync_file(file) && synced;
  return synced;
}

bool sync_written(const fs::path& folder,
                  const std::vector<std::string>& names) {
  bool synced = true;
  for (const std::string& name : names) {
    fs::path file = folder / name_path(name);
    DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      continue;  // nothing written there
    synced = sync_file(file) && synced;
  }
  return synced;
}

bool sync_folder(const fs::path& /*folder*/) {
  // The file system keeps its folders' entries itself.
  return true;
}
