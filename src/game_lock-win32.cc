#include "game_lock.h"

#include <windows.h>

#include "beneath-win32.h"
#include "file_look.h"
#include "file_remove.h"

// The lock file open without sharing, and its first byte locked: the open
// excludes other Windows processes, the byte lock also a native build of the
// installer under the same Wine folder, since Wine takes a system lock for it.
static HANDLE lock_handle = INVALID_HANDLE_VALUE;

// The longest note read back.
static constexpr DWORD kNoteSize = 64;

// The access the lock file is held with.
static constexpr DWORD kLockAccess = GENERIC_READ | GENERIC_WRITE;

// How many times a lock file that went or came meanwhile is looked for.
static constexpr int kLockTries = 3;

// What an open of the lock file ended with, when it did not open.
static LockResult failed_open(DWORD error) {
  if (error == ERROR_SHARING_VIOLATION)
    return LockResult::busy;
  // The folder went meanwhile.
  return error == ERROR_PATH_NOT_FOUND ? LockResult::gone : LockResult::failed;
}

// Opens the lock file unshared, made when missing. It is first looked at
// without being opened for reading or writing, and never through a link:
// a link, a device or a pipe there, or a link to nothing (which an open
// that may create would follow, making a file where it points), opens not.
static HANDLE open_lock_file(const std::filesystem::path& lock_file,
                             LockResult& result) {
  result = LockResult::failed;
  constexpr DWORD kShareAll =
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  for (int tries = 0; tries < kLockTries; ++tries) {
    HANDLE look = CreateFileW(
        lock_file.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
        OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (look != INVALID_HANDLE_VALUE) {
      HANDLE handle = INVALID_HANDLE_VALUE;
      if (is_file_in_place(look, lock_file)) {
        handle = ReOpenFile(look, kLockAccess, 0, 0);
        if (handle == INVALID_HANDLE_VALUE)
          result = failed_open(GetLastError());
      }
      CloseHandle(look);
      return handle;
    }
    if (GetLastError() != ERROR_FILE_NOT_FOUND) {
      result = failed_open(GetLastError());
      return INVALID_HANDLE_VALUE;
    }
    // Nothing is made in a folder that a link puts elsewhere.
    if (!is_below_game_folder(lock_file.parent_path()))
      return INVALID_HANDLE_VALUE;
    HANDLE made = CreateFileW(lock_file.c_str(), kLockAccess, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made != INVALID_HANDLE_VALUE) {
      if (is_file_in_place(made, lock_file))
        return made;
      // Made somewhere else after all (the folder was swapped meanwhile):
      // taken away again.
      FILE_DISPOSITION_INFO disposition{};
      disposition.DeleteFile = TRUE;
      SetFileInformationByHandle(made, FileDispositionInfo, &disposition,
                                 sizeof disposition);
      CloseHandle(made);
      return INVALID_HANDLE_VALUE;
    }
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      result = failed_open(error);
      return INVALID_HANDLE_VALUE;
    }
    // Made by another installer meanwhile, or a link to nothing: looked at
    // again.
  }
  return INVALID_HANDLE_VALUE;
}

LockResult take_game_lock(const std::filesystem::path& lock_file) {
  if (lock_handle != INVALID_HANDLE_VALUE)
    return LockResult::taken;
  LockResult result = LockResult::failed;
  HANDLE handle = open_lock_file(lock_file, result);
  if (handle == INVALID_HANDLE_VALUE)
    return result;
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
    remove_file(lock_file);
}

bool game_lock_held() {
  return lock_handle != INVALID_HANDLE_VALUE;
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
