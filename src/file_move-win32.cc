#include "file_move.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "beneath-win32.h"
#include "file_copy.h"
#include "file_look.h"
#include "file_remove-win32.h"
#include "file_remove.h"
#include "file_sync.h"

namespace fs = std::filesystem;

// Gives the entry open as `handle` (with DELETE access) the path `to`, on
// the same drive; with `replace`, in the place of a file there (a link
// itself, not what it points at). False, the last error set, when it
// cannot: ERROR_NOT_SAME_DEVICE for another drive.
static bool rename_opened(HANDLE handle, const fs::path& to, bool replace) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD length = GetFullPathNameW(to.c_str(), static_cast<DWORD>(full.size()),
                                  full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(to.c_str(), static_cast<DWORD>(full.size()),
                              full.data(), nullptr);
  }
  if (length == 0 || length >= full.size())
    return false;
  full.resize(length);
  // The system's own form of the path: "\??\C:\..." or "\??\UNC\...".
  std::wstring name = full.compare(0, 2, L"\\\\") == 0
                          ? L"\\??\\UNC\\" + full.substr(2)
                          : L"\\??\\" + full;
  std::size_t bytes = name.size() * sizeof(wchar_t);
  // Aligned as the structure needs.
  std::vector<std::uint64_t> buffer(
      (sizeof(FILE_RENAME_INFO) + bytes) / sizeof(std::uint64_t) + 1);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(bytes);
  std::copy(name.begin(), name.end(), rename->FileName);
  rename->FileName[name.size()] = L'\0';
  return SetFileInformationByHandle(
             handle, FileRenameInfo, rename,
             static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t))) != 0;
}

// The replacement is opened once, not through a link at its name, and
// seen to be that file itself before it is moved through that handle: a
// link put at its name is never followed, so what it points at is never
// moved into the game folder (Wine's MoveFileEx by name would move it).
bool replace_file(const fs::path& replacement, const fs::path& file) {
  // 0 keeps the replacement's own, when there is no old file.
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  DWORD old_attributes = GetFileAttributesW(file.c_str());
  if (old_attributes != INVALID_FILE_ATTRIBUTES) {
    basic.FileAttributes = old_attributes & kKeptAttributes;
    if (basic.FileAttributes == 0)
      basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  }
  HANDLE handle = CreateFileW(
      replacement.c_str(), GENERIC_WRITE | kLookAccess | DELETE, kShareAll,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  bool moved = is_file_itself(handle, replacement) &&
               SetFileInformationByHandle(handle, FileBasicInfo, &basic,
                                          sizeof(basic)) != 0 &&
               rename_opened(handle, file, true) &&
               FlushFileBuffers(handle) != 0;
  return CloseHandle(handle) != 0 && moved;
}

// Opens the entry `from` itself to move it; no one else may remove or
// rename it while it is open.
static HANDLE open_to_move(const fs::path& from) {
  return open_entry(from, DELETE | kLookAccess,
                    FILE_SHARE_READ | FILE_SHARE_WRITE);
}

bool move_file_over(const fs::path& from, const fs::path& to) {
  // Under Wine a move of a Unix link moves the file it points at: `from`
  // must be the file itself. Into TOLMBack no link on the way leads.
  HANDLE source = open_to_move(from);
  if (source == INVALID_HANDLE_VALUE)
    return false;
  if (!is_file_itself(source, from) ||
      (in_undo_folder(to) && !is_game_folder_part(to.parent_path()))) {
    CloseHandle(source);
    return false;
  }
  // A read-only file in the way goes too; a link's target is not touched.
  HANDLE target = open_entry(to, kLookAccess | FILE_WRITE_ATTRIBUTES);
  if (target != INVALID_HANDLE_VALUE) {
    Entry entry = look_at(target, folder_final_path(to), to.filename());
    if (entry.kind == EntryKind::file)
      clear_read_only(target, entry.attributes);
    CloseHandle(target);
  }
  bool moved = rename_opened(source, to, true);
  DWORD error = GetLastError();
  CloseHandle(source);
  if (moved || error != ERROR_NOT_SAME_DEVICE)
    return moved;
  // On another drive: an exact copy beside `to`, moved over it in one step,
  // and only then `from` goes.
  fs::path temp = copy_temp_path(to);
  std::error_code ec;
  bool copied = copy_file_exact(from, temp, ec) && sync_file(temp);
  HANDLE copy = copied ? open_to_move(temp) : INVALID_HANDLE_VALUE;
  if (copy == INVALID_HANDLE_VALUE || !rename_opened(copy, to, true)) {
    if (copy != INVALID_HANDLE_VALUE)
      CloseHandle(copy);
    remove_file(temp);
    return false;
  }
  CloseHandle(copy);
  return remove_file(from);
}

bool move_entry(const fs::path& from, const fs::path& to) {
  HANDLE handle = open_to_move(from);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  std::wstring folder = folder_final_path(from);
  Entry entry = look_at(handle, folder, from.filename());
  // A link or junction of Windows opens as itself; a Unix link under Wine
  // opens as what it points at, which would move instead: it stays.
  bool windows_link = (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                      same_name(entry.end, folder + from.filename().native());
  bool movable = (windows_link || entry.kind == EntryKind::file ||
                  entry.kind == EntryKind::folder) &&
                 stays_in_game(entry.end, from) &&
                 is_game_folder_part(to.parent_path());
  bool moved = movable && rename_opened(handle, to, false);
  return CloseHandle(handle) != 0 && moved;
}
