#include "game_lock.h"

#include <windows.h>

// The lock file open without sharing, and its first byte locked: the open
// excludes other Windows processes, the byte lock also a native build of the
// installer under the same Wine folder, since Wine takes a system lock for it.
static HANDLE lock_handle = INVALID_HANDLE_VALUE;

// The longest note read back.
static constexpr DWORD kNoteSize = 64;

LockResult take_game_lock(const std::filesystem::path& lock_file) {
  if (lock_handle != INVALID_HANDLE_VALUE)
    return LockResult::taken;
  HANDLE handle =
      CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION)
      return LockResult::busy;
    // The folder went meanwhile.
    return error == ERROR_PATH_NOT_FOUND ? LockResult::gone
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

void remove_game_lock(const std::filesystem::path& lock_file) {
  bool held = lock_handle != INVALID_HANDLE_VALUE;
  release_game_lock();
  // Windows removes no file that someone holds open: one that another
  // installer opened meanwhile stays, and so its lock holds.
  if (held)
    DeleteFileW(lock_file.c_str());
}

bool write_lock_note(std::string_view note) {
  if (lock_handle == INVALID_HANDLE_VALUE)
    return false;
  OVERLAPPED at{};
  DWORD written = 0;
  return WriteFile(lock_handle, note.data(), static_cast<DWORD>(note.size()),
                   &written, &at) &&
         written == note.size() &&
         SetFilePointer(lock_handle, static_cast<LONG>(note.size()), nullptr,
                        FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         SetEndOfFile(lock_handle);
}

std::string read_lock_note() {
  if (lock_handle == INVALID_HANDLE_VALUE)
    return {};
  char note[kNoteSize];
  OVERLAPPED at{};
  DWORD read = 0;
  if (!ReadFile(lock_handle, note, kNoteSize, &read, &at))
    return {};
  return std::string(note, read);
}
