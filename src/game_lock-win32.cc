#include "game_lock.h"

#include <windows.h>

// The lock file open without sharing, and its first byte locked: the open
// excludes other Windows processes, the byte lock also a native build of the
// installer under the same Wine folder, since Wine takes a system lock for it.
static HANDLE lock_handle = INVALID_HANDLE_VALUE;

LockResult take_game_lock(const std::filesystem::path& lock_file) {
  if (lock_handle != INVALID_HANDLE_VALUE)
    return LockResult::taken;
  HANDLE handle =
      CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_SHARING_VIOLATION ? LockResult::busy
                                                     : LockResult::failed;
  }
  OVERLAPPED at{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                  0, 1, 0, &at)) {
    CloseHandle(handle);
    return LockResult::busy;
  }
  lock_handle = handle;
  return LockResult::taken;
}

void release_game_lock() {
  if (lock_handle == INVALID_HANDLE_VALUE)
    return;
  CloseHandle(lock_handle);
  lock_handle = INVALID_HANDLE_VALUE;
}
