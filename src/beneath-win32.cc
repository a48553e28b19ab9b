#include "beneath-win32.h"

#include <windows.h>

#include "undo_folder.h"

namespace fs = std::filesystem;

// The final path of the open `handle`, links and junctions followed, as
// "C:\..." (or "\\?\UNC\..." for a share); empty when the system cannot
// tell it. Under Wine a handle opened through a Unix link has the path of
// the file the link points at, and one of a device its Unix device
// ("Z:\dev\null").
std::wstring handle_final_path(HANDLE handle) {
  std::wstring name(MAX_PATH, L'\0');
  DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD length = GetFinalPathNameByHandleW(
      handle, name.data(), static_cast<DWORD>(name.size()), flags);
  if (length >= name.size()) {
    name.resize(length);
    length = GetFinalPathNameByHandleW(handle, name.data(),
                                       static_cast<DWORD>(name.size()), flags);
  }
  if (length == 0 || length >= name.size())
    return {};
  name.resize(length);
  if (name.size() > 6 && name.compare(0, 4, L"\\\\?\\") == 0 && name[5] == L':')
    name.erase(0, 4);
  return name;
}

// The final path of what `path` names, links and junctions followed; empty
// when it does not open.
std::wstring final_path(const fs::path& path) {
  HANDLE handle =
      CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return {};
  std::wstring name = handle_final_path(handle);
  CloseHandle(handle);
  return name;
}

bool same_name(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// `folder` as the start of the paths of what lies in it.
std::wstring with_separator(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\')
    folder += L'\\';
  return folder;
}

// The final path of the game folder, the current one: looked up again only
// when the current folder is another one (the unit tests change it).
static const std::wstring& game_folder() {
  // Never destroyed: the installer's handlers at its exit still look.
  static std::wstring& current = *new std::wstring;
  static std::wstring& found = *new std::wstring;
  std::wstring now(MAX_PATH, L'\0');
  DWORD length =
      GetCurrentDirectoryW(static_cast<DWORD>(now.size()), now.data());
  if (length >= now.size()) {
    now.resize(length);
    length = GetCurrentDirectoryW(static_cast<DWORD>(now.size()), now.data());
  }
  now.resize(length < now.size() ? length : 0);
  if (now.empty() || now != current) {
    current = now;
    found = with_separator(final_path("."));
  }
  return found;
}

// True when the final path `end` lies below the game folder.
bool lies_in_game_folder(const std::wstring& end) {
  const std::wstring& game = game_folder();
  return !game.empty() && end.size() > game.size() &&
         same_name(end.substr(0, game.size()), game);
}

// True for a path inside the installer's own folder TOLMBack, which only
// the installer writes: there no link or junction is followed at all.
bool in_undo_folder(const fs::path& path) {
  if (path.empty() || path.has_root_name() || path.has_root_directory())
    return false;
  static const std::wstring& undo =
      *new std::wstring(kUndoFolder.begin(), kUndoFolder.end());
  return same_name(path.begin()->native(), undo);
}

// True when an entry whose final path is `end`, opened for `path`, lies
// exactly where `path` names it, with no link or junction anywhere on its
// way, when `path` is inside TOLMBack; elsewhere true.
bool in_place_if_undo(const std::wstring& end, const fs::path& path) {
  if (!in_undo_folder(path))
    return true;
  fs::path own = path;
  own.make_preferred();
  std::wstring expected = game_folder() + own.native();
  while (!expected.empty() && expected.back() == L'\\')
    expected.pop_back();
  return !game_folder().empty() && same_name(end, expected);
}

// True when an entry whose final path is `end`, opened for `path`, lies
// in the game folder; inside TOLMBack also exactly where `path` names it.
bool stays_in_game(const std::wstring& end, const fs::path& path) {
  return lies_in_game_folder(end) && in_place_if_undo(end, path);
}

// The final path of the folder that `path` lies in, as the start of the
// paths of its entries.
std::wstring folder_final_path(const fs::path& path) {
  fs::path folder = path.parent_path();
  return with_separator(final_path(folder.empty() ? fs::path(".") : folder));
}

// Looks at the entry `name` of the folder whose final path (with its
// separator) is `folder`, open as `handle` without following a link at its
// end. A link or junction of Windows shows as a reparse point; under Wine
// a Unix link shows none, but it opens as what it points at, so that its
// final path is not the folder's path and its name.
Entry look_at(HANDLE handle, const std::wstring& folder, const fs::path& name) {
  Entry entry;
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    // A device (a reserved name such as NUL), a pipe or a FIFO.
    if (type != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR)
      entry.kind = EntryKind::other;
    return entry;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info))
    return entry;
  entry.attributes = info.dwFileAttributes;
  entry.end = handle_final_path(handle);
  if (entry.end.empty() || folder.empty())
    return entry;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      !same_name(entry.end, folder + name.native()))
    entry.kind = EntryKind::link;
  else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    entry.kind = EntryKind::folder;
  else
    entry.kind = EntryKind::file;
  return entry;
}

// Opens the entry `path` itself, without following a link or junction at
// its end (under Wine a Unix link still opens as what it points at).
HANDLE open_entry(const fs::path& path, DWORD access, DWORD share) {
  return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                     nullptr);
}

// True when the open `handle` is a regular file of the game folder at
// `path` itself: no link, and inside TOLMBack none on its way either.
bool is_own_file(HANDLE handle, const fs::path& path) {
  Entry entry = look_at(handle, folder_final_path(path), path.filename());
  return entry.kind == EntryKind::file && stays_in_game(entry.end, path);
}

// True when the open `handle` is the regular file `path` itself, no link,
// wherever the caller put it; inside TOLMBack with no link on its way.
bool is_file_itself(HANDLE handle, const fs::path& path) {
  Entry entry = look_at(handle, folder_final_path(path), path.filename());
  return entry.kind == EntryKind::file && in_place_if_undo(entry.end, path);
}

bool is_file_in_place(HANDLE file, const fs::path& path) {
  return is_own_file(file, path);
}

// True when `path` is a folder of the game folder, following links on its
// way and at its end, but inside TOLMBack none.
bool is_game_folder_part(const fs::path& path) {
  if (path.empty())
    return true;  // the game folder itself
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (in_undo_folder(path))
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = CreateFileW(path.c_str(), kLookAccess, kShareAll, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool folder = GetFileType(handle) == FILE_TYPE_DISK &&
                GetFileInformationByHandle(handle, &info) &&
                (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                stays_in_game(handle_final_path(handle), path);
  CloseHandle(handle);
  return folder;
}

std::error_code last_error() {
  return std::error_code(static_cast<int>(GetLastError()),
                         std::system_category());
}

// An OVERLAPPED that places a read or write at `offset`.
OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return place;
}

// Opens what `path` leads to, every link followed, to look at it.
HANDLE open_followed(const fs::path& path) {
  return CreateFileW(path.c_str(), kLookAccess, kShareAll, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Writes all of `text` at the end of the file open for appending.
bool append_all(HANDLE out, std::string_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    DWORD size =
        static_cast<DWORD>(text.size() < kCopyChunk ? text.size() : kCopyChunk);
    if (!WriteFile(out, text.data(), size, &written, nullptr) || written == 0)
      return false;
    text.remove_prefix(written);
  }
  return true;
}
