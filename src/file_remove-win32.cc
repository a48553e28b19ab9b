#include "file_remove.h"

#include <windows.h>

#include <functional>
#include <vector>

#include "beneath-win32.h"
#include "file_look.h"
#include "file_remove-win32.h"

namespace fs = std::filesystem;

// Takes the read-only attribute off the open file, so that it can be
// removed. False when it stays.
bool clear_read_only(HANDLE handle, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0)
    return true;
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
  if (basic.FileAttributes == 0)
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic,
                                    sizeof basic) != 0;
}

// Removes the entry open as `handle` (with DELETE access) once the handle
// is closed: the file, the empty folder, or the link or junction itself.
bool delete_opened(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

// Opens the entry `path` itself to remove it; no one else may remove or
// rename it while it is open.
static HANDLE open_to_remove(const fs::path& path) {
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE handle =
      open_entry(path, DELETE | kLookAccess | FILE_WRITE_ATTRIBUTES, kShare);
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    handle = open_entry(path, DELETE | kLookAccess, kShare);
  return handle;
}

// Removes the file, or the link or junction itself, open as `handle` for
// `path`, whose folder's final path is `folder`; with `in_game`, only what
// lies in the game folder. A Unix link under Wine is left: the system
// would remove the file it points at instead.
static bool remove_opened_file(HANDLE handle,
                               const std::wstring& folder,
                               const fs::path& path,
                               bool in_game) {
  Entry entry = look_at(handle, folder, path.filename());
  // Opened as itself, as Windows opens a link or junction.
  bool windows_link = (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                      same_name(entry.end, folder + path.filename().native());
  if (in_game ? !lies_in_game_folder(entry.end)
              : !in_place_if_undo(entry.end, path))
    return false;
  if (!windows_link && entry.kind != EntryKind::file)
    return false;
  if (!windows_link && !clear_read_only(handle, entry.attributes))
    return false;
  if (delete_opened(handle))
    return true;
  if (!windows_link && (entry.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = entry.attributes;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  return false;
}

bool remove_file(const fs::path& file) {
  HANDLE handle = open_to_remove(file);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  bool removed =
      remove_opened_file(handle, folder_final_path(file), file, false);
  // The file goes when its handle closes, and under Wine a folder that
  // cannot be written then keeps it without a word: gone only when it is
  // seen gone.
  return CloseHandle(handle) != 0 && removed &&
         entry_kind(file) == EntryKind::absent;
}

bool remove_empty_folder(const fs::path& folder) {
  HANDLE handle = open_to_remove(folder);
  if (handle == INVALID_HANDLE_VALUE) {
    // Nothing there: no folder stays.
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  Entry entry = look_at(handle, folder_final_path(folder), folder.filename());
  bool removed = entry.kind == EntryKind::folder &&
                 stays_in_game(entry.end, folder) && delete_opened(handle);
  return CloseHandle(handle) != 0 && removed;
}

// The names in the folder open as `handle`, listed through the handle
// itself rather than by its name. False when the listing failed.
static bool list_opened_folder(HANDLE handle,
                               std::vector<std::wstring>& names) {
  HANDLE listing = ReOpenFile(handle, FILE_LIST_DIRECTORY | SYNCHRONIZE,
                              kShareAll, FILE_FLAG_BACKUP_SEMANTICS);
  if (listing == INVALID_HANDLE_VALUE)
    return false;
  // Aligned as the entries need.
  std::vector<std::uint64_t> buffer(kCopyChunk / sizeof(std::uint64_t));
  FILE_INFO_BY_HANDLE_CLASS asked = FileIdBothDirectoryRestartInfo;
  bool listed = false;
  for (;;) {
    if (!GetFileInformationByHandleEx(
            listing, asked, buffer.data(),
            static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)))) {
      listed = GetLastError() == ERROR_NO_MORE_FILES;
      break;
    }
    asked = FileIdBothDirectoryInfo;
    const char* at = reinterpret_cast<const char*>(buffer.data());
    for (;;) {
      const auto* found = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      std::wstring name(found->FileName,
                        found->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..")
        names.push_back(std::move(name));
      if (found->NextEntryOffset == 0)
        break;
      at += found->NextEntryOffset;
    }
  }
  CloseHandle(listing);
  return listed;
}

// Opens each entry of the folder open as `handle` for `path`, whose final
// path is `end`, with `open`, and calls `each` with it, its final folder
// path and its path. False when the folder could not be listed, an entry
// did not open, or `each` said false for one; every entry is tried.
static bool each_opened_entry(
    HANDLE handle,
    const std::wstring& end,
    const fs::path& path,
    HANDLE (*open)(const fs::path&),
    const std::function<bool(HANDLE, const std::wstring&, const fs::path&)>&
        each) {
  std::vector<std::wstring> names;
  if (!list_opened_folder(handle, names))
    return false;
  std::wstring inside = with_separator(end);
  bool all = true;
  for (const std::wstring& name : names) {
    fs::path entry_path = path / name;
    HANDLE child = open(entry_path);
    if (child == INVALID_HANDLE_VALUE) {
      all = false;
      continue;
    }
    all = each(child, inside, entry_path) && all;
    CloseHandle(child);
  }
  return all;
}

// Removes what is open as `handle` for `path`, in the folder whose final
// path is `folder`, and for a folder everything in it first. A folder
// stays open meanwhile, so no one can swap it for a link; a link is removed
// as itself or left, and never entered.
static bool remove_opened_tree(HANDLE handle,
                               const std::wstring& folder,
                               const fs::path& path) {
  Entry entry = look_at(handle, folder, path.filename());
  if (entry.kind != EntryKind::folder)
    return remove_opened_file(handle, folder, path, true);
  if (!stays_in_game(entry.end, path))
    return false;
  bool removed = each_opened_entry(handle, entry.end, path, open_to_remove,
                                   remove_opened_tree);
  return removed && clear_read_only(handle, entry.attributes) &&
         delete_opened(handle);
}

bool remove_tree(const fs::path& top) {
  HANDLE handle = open_to_remove(top);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  bool removed = remove_opened_tree(handle, folder_final_path(top), top);
  return CloseHandle(handle) != 0 && removed;
}

// Opens the entry `path` itself only to look at it.
static HANDLE open_to_look(const fs::path& path) {
  return open_entry(path, kLookAccess);
}

// Looks at what is open as `handle` for `path`, in the folder whose final
// path is `folder`, and everything below it: each link or junction found is
// removed as itself; a folder is entered only where it lies in the game
// folder as its path names it. False when a link stays (a Unix link under
// Wine cannot be removed as itself), or something could not be looked at.
static bool clear_opened_links(HANDLE handle,
                               const std::wstring& folder,
                               const fs::path& path) {
  Entry entry = look_at(handle, folder, path.filename());
  if (entry.kind == EntryKind::link) {
    HANDLE link = open_to_remove(path);
    if (link == INVALID_HANDLE_VALUE)
      return false;
    bool removed = remove_opened_file(link, folder, path, true);
    return CloseHandle(link) != 0 && removed;
  }
  if (entry.kind != EntryKind::folder)
    return entry.kind == EntryKind::file && lies_in_game_folder(entry.end);
  if (!stays_in_game(entry.end, path))
    return false;
  return each_opened_entry(handle, entry.end, path, open_to_look,
                           clear_opened_links);
}

bool clear_links_in_tree(const fs::path& top) {
  HANDLE handle = open_to_look(top);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  bool cleared = clear_opened_links(handle, folder_final_path(top), top);
  CloseHandle(handle);
  return cleared;
}
