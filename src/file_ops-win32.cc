#include "file_ops.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "file_ops-win32.h"
#include "fingerprint.h"
#include "paths.h"
#include "undo_folder.h"

namespace fs = std::filesystem;

// Bytes read and written at a time by a copy.
static constexpr DWORD kCopyChunk = 1 << 17;

// The attributes a replaced file carries over to its replacement.
static constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The attributes a copy carries over from its source, as XCOPY /K does.
static constexpr DWORD kCopiedAttributes =
    kKeptAttributes | FILE_ATTRIBUTE_READONLY;

// Every other opener may read, write and remove the file meanwhile.
static constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The access that only looks at an entry: its kind, attributes and place.
static constexpr DWORD kLookAccess = FILE_READ_ATTRIBUTES;

// FILETIME counts 100 ns steps from 1601; this many lie before 1970.
static constexpr std::int64_t kSteps1601To1970 = 116444736000000000;
static constexpr std::int64_t kNsPerStep = 100;

// The final path of the open `handle`, links and junctions followed, as
// "C:\..." (or "\\?\UNC\..." for a share); empty when the system cannot
// tell it. Under Wine a handle opened through a Unix link has the path of
// the file the link points at, and one of a device its Unix device
// ("Z:\dev\null").
static std::wstring handle_final_path(HANDLE handle) {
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
static std::wstring final_path(const fs::path& path) {
  HANDLE handle =
      CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return {};
  std::wstring name = handle_final_path(handle);
  CloseHandle(handle);
  return name;
}

static bool same_name(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// `folder` as the start of the paths of what lies in it.
static std::wstring with_separator(std::wstring folder) {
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
static bool lies_in_game_folder(const std::wstring& end) {
  const std::wstring& game = game_folder();
  return !game.empty() && end.size() > game.size() &&
         same_name(end.substr(0, game.size()), game);
}

// True for a path inside the installer's own folder TOLMBack, which only
// the installer writes: there no link or junction is followed at all.
static bool in_undo_folder(const fs::path& path) {
  if (path.empty() || path.has_root_name() || path.has_root_directory())
    return false;
  static const std::wstring& undo =
      *new std::wstring(kUndoFolder.begin(), kUndoFolder.end());
  return same_name(path.begin()->native(), undo);
}

// True when an entry whose final path is `end`, opened for `path`, lies
// exactly where `path` names it, with no link or junction anywhere on its
// way, when `path` is inside TOLMBack; elsewhere true.
static bool in_place_if_undo(const std::wstring& end, const fs::path& path) {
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
static bool stays_in_game(const std::wstring& end, const fs::path& path) {
  return lies_in_game_folder(end) && in_place_if_undo(end, path);
}

// The final path of the folder that `path` lies in, as the start of the
// paths of its entries.
static std::wstring folder_final_path(const fs::path& path) {
  fs::path folder = path.parent_path();
  return with_separator(final_path(folder.empty() ? fs::path(".") : folder));
}

// What an open entry is, looked at through its handle.
struct Entry {
  EntryKind kind = EntryKind::unknown;
  DWORD attributes = 0;
  std::wstring end;  // its final path
};

// Looks at the entry `name` of the folder whose final path (with its
// separator) is `folder`, open as `handle` without following a link at its
// end. A link or junction of Windows shows as a reparse point; under Wine
// a Unix link shows none, but it opens as what it points at, so that its
// final path is not the folder's path and its name.
static Entry look_at(HANDLE handle,
                     const std::wstring& folder,
                     const fs::path& name) {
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
static HANDLE open_entry(const fs::path& path,
                         DWORD access,
                         DWORD share = kShareAll) {
  return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                     nullptr);
}

// True when the open `handle` is a regular file of the game folder at
// `path` itself: no link, and inside TOLMBack none on its way either.
static bool is_own_file(HANDLE handle, const fs::path& path) {
  Entry entry = look_at(handle, folder_final_path(path), path.filename());
  return entry.kind == EntryKind::file && stays_in_game(entry.end, path);
}

// True when the open `handle` is the regular file `path` itself, no link,
// wherever the caller put it; inside TOLMBack with no link on its way.
static bool is_file_itself(HANDLE handle, const fs::path& path) {
  Entry entry = look_at(handle, folder_final_path(path), path.filename());
  return entry.kind == EntryKind::file && in_place_if_undo(entry.end, path);
}

bool is_file_in_place(HANDLE file, const fs::path& path) {
  return is_own_file(file, path);
}

// True when `path` is a folder of the game folder, following links on its
// way and at its end, but inside TOLMBack none.
static bool is_game_folder_part(const fs::path& path) {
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

// Takes the read-only attribute off the open file, so that it can be
// removed. False when it stays.
static bool clear_read_only(HANDLE handle, DWORD attributes) {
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
static bool delete_opened(HANDLE handle) {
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

bool copy_may_skip(const fs::path& file) {
  DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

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

// Gives the file open as `handle` the attributes `attributes` (0: its own)
// and moves it over `file`, through the handle, then puts that on the disk.
static bool move_opened_over(HANDLE handle,
                             DWORD attributes,
                             const fs::path& file) {
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes = attributes;
  if (SetFileInformationByHandle(handle, FileBasicInfo, &basic,
                                 sizeof(basic)) == 0)
    return false;
  std::wstring target = fs::absolute(file).wstring();
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) +
                           target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), rename->FileName);
  return SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size())) != 0 &&
         FlushFileBuffers(handle) != 0;
}

// The replacement is opened once, not through a link at its name, and
// seen to be that file itself before it is moved through that handle: a
// link put at its name is never followed, so what it points at is never
// moved into the game folder (Wine's MoveFileEx by name would move it).
bool replace_file(const fs::path& replacement, const fs::path& file) {
  // 0 keeps the replacement's own, when there is no old file.
  DWORD attributes = 0;
  DWORD old_attributes = GetFileAttributesW(file.c_str());
  if (old_attributes != INVALID_FILE_ATTRIBUTES) {
    attributes = old_attributes & kKeptAttributes;
    if (attributes == 0)
      attributes = FILE_ATTRIBUTE_NORMAL;
  }
  HANDLE handle = CreateFileW(
      replacement.c_str(), GENERIC_WRITE | kLookAccess | DELETE, kShareAll,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  bool moved = is_file_itself(handle, replacement) &&
               move_opened_over(handle, attributes, file);
  return CloseHandle(handle) != 0 && moved;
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

void at_once(std::size_t count, const std::function<void(std::size_t)>& each) {
  // One after another: the lookups of the game folder are not shared
  // between threads.
  for (std::size_t i = 0; i < count; ++i)
    each(i);
}

static std::error_code last_error() {
  return std::error_code(static_cast<int>(GetLastError()),
                         std::system_category());
}

// Copies what `in` holds from its start into `out`; false, the last error
// set, when a read or a write failed or wrote less than it was given.
static bool copy_contents(HANDLE in, HANDLE out) {
  std::vector<char> chunk(kCopyChunk);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(in, chunk.data(), kCopyChunk, &read, nullptr))
      return false;
    if (read == 0)
      return true;
    DWORD written = 0;
    if (!WriteFile(out, chunk.data(), read, &written, nullptr))
      return false;
    if (written != read) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
  }
}

// An OVERLAPPED that places a read or write at `offset`.
static OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return place;
}

bool read_at(const fs::path& file,
             std::uint64_t offset,
             char* data,
             std::size_t size) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  while (size > 0) {
    OVERLAPPED place = at_offset(offset);
    DWORD read = 0;
    if (!ReadFile(handle, data, static_cast<DWORD>(size), &read, &place) ||
        read == 0)
      break;
    data += read;
    size -= read;
    offset += read;
  }
  CloseHandle(handle);
  return size == 0;
}

WriteAt write_at(const fs::path& file,
                 std::uint64_t offset,
                 const char* data,
                 std::size_t size) {
  HANDLE handle =
      CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return WriteAt::not_opened;
  OVERLAPPED place = at_offset(offset);
  DWORD written = 0;
  bool whole =
      WriteFile(handle, data, static_cast<DWORD>(size), &written, &place) &&
      written == size;
  bool closed = CloseHandle(handle) != 0;
  return whole && closed ? WriteAt::whole : WriteAt::failed;
}

fs::path file_behind_links(const fs::path& file) {
  std::wstring end = final_path(file);
  if (end.empty())
    return file;
  // The file in its own folder under its own name is no link, even when
  // the folder is reached through one.
  fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::wstring own = final_path(folder);
  if (!own.empty() && own.back() != L'\\')
    own += L'\\';
  if (!own.empty() && same_name(own + file.filename().wstring(), end))
    return file;
  return fs::path(end);
}

bool is_dangling_link(const fs::path& file) {
  DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         final_path(file).empty();
}

// Opens `from` to read it as the source of a copy, not blocking at a
// device or pipe: what is there is looked at first. Inside TOLMBack no link
// is followed. False, `error` set, when it is no file to copy.
static HANDLE open_source(const fs::path& from, std::error_code& error) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (in_undo_folder(from))
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE look = CreateFileW(from.c_str(), kLookAccess, kShareAll, nullptr,
                            OPEN_EXISTING, flags, nullptr);
  if (look == INVALID_HANDLE_VALUE) {
    error = last_error();
    return look;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  bool file =
      GetFileType(look) == FILE_TYPE_DISK &&
      GetFileInformationByHandle(look, &info) &&
      (info.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      (!in_undo_folder(from) || stays_in_game(handle_final_path(look), from));
  HANDLE in = INVALID_HANDLE_VALUE;
  if (file) {
    in = ReOpenFile(look, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    FILE_FLAG_SEQUENTIAL_SCAN);
    if (in == INVALID_HANDLE_VALUE)
      error = last_error();
  } else {
    error = std::make_error_code(std::errc::invalid_argument);
  }
  CloseHandle(look);
  return in;
}

bool copy_file_exact(const fs::path& from,
                     const fs::path& to,
                     std::error_code& error,
                     std::uint64_t* print) {
  error.clear();
  HANDLE in = open_source(from, error);
  if (in == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION source{};
  if (!GetFileInformationByHandle(in, &source)) {
    error = last_error();
    CloseHandle(in);
    return false;
  }
  // Inside TOLMBack no link on the way puts the copy elsewhere.
  if (in_undo_folder(to) && !is_game_folder_part(to.parent_path())) {
    error = std::make_error_code(std::errc::not_a_directory);
    CloseHandle(in);
    return false;
  }
  // A leftover file of an earlier copy goes; a folder or link in the way
  // stays, and the new file cannot be made.
  remove_file(to);
  HANDLE out = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    error = last_error();
    CloseHandle(in);
    return false;
  }
  bool copied = copy_contents(in, out) &&
                SetFileTime(out, nullptr, &source.ftLastAccessTime,
                            &source.ftLastWriteTime);
  if (!copied)
    error = last_error();
  if (!CloseHandle(out) && copied) {
    error = last_error();
    copied = false;
  }
  CloseHandle(in);
  if (copied) {
    DWORD attributes = source.dwFileAttributes & kCopiedAttributes;
    if (!SetFileAttributesW(
            to.c_str(), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL)) {
      error = last_error();
      copied = false;
    }
  }
  if (copied && print != nullptr && !fingerprint_file(to, *print)) {
    error = last_error();
    copied = false;
  }
  if (!copied)
    remove_file(to);
  return copied;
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

bool keep_as(const fs::path& file,
             const fs::path& saved,
             std::error_code& error) {
  remove_file(saved);
  if (CreateHardLinkW(saved.c_str(), file.c_str(), nullptr))
    return true;
  return copy_file_exact(file, saved, error);
}

bool copy_file_new(const fs::path& from,
                   const fs::path& to,
                   std::error_code& error,
                   std::uint64_t* print) {
  // Made here, so nothing of anyone else's is in the way.
  if (entry_kind(to) != EntryKind::absent) {
    error = std::make_error_code(std::errc::file_exists);
    return false;
  }
  return copy_file_exact(from, to, error, print);
}

EntryKind entry_kind(const fs::path& path) {
  HANDLE handle = open_entry(path, kLookAccess);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // (Under Wine a Unix link to nothing is not seen at all.)
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? EntryKind::absent
               : EntryKind::unknown;
  }
  EntryKind kind =
      look_at(handle, folder_final_path(path), path.filename()).kind;
  CloseHandle(handle);
  return kind;
}

// Opens what `path` leads to, every link followed, to look at it.
static HANDLE open_followed(const fs::path& path) {
  return CreateFileW(path.c_str(), kLookAccess, kShareAll, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool is_below_game_folder(const fs::path& path) {
  HANDLE handle = open_followed(path);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  bool below = stays_in_game(handle_final_path(handle), path);
  CloseHandle(handle);
  return below;
}

bool leads_out_of_game_folder(const fs::path& path) {
  HANDLE handle = open_followed(path);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Nothing there, or nothing to write through; what cannot be looked at
    // may lead anywhere.
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  bool out = GetFileType(handle) != FILE_TYPE_DISK ||
             !GetFileInformationByHandle(handle, &info) ||
             !lies_in_game_folder(handle_final_path(handle)) ||
             ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
              info.nNumberOfLinks > 1);
  CloseHandle(handle);
  return out;
}

bool count_file_names(const fs::path& file, std::uint64_t& names) {
  HANDLE handle = open_followed(file);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool told = GetFileType(handle) == FILE_TYPE_DISK &&
              GetFileInformationByHandle(handle, &info) &&
              (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(handle);
  if (told)
    names = info.nNumberOfLinks;
  return told;
}

// A copy made through this system's interface cannot keep all of what the
// file is (under Wine its Unix permission bits, which a new file of an
// executable's name gets otherwise): a file with a second name is left as
// it is, and not written.
bool make_file_its_own(const fs::path& file) {
  std::uint64_t names = 0;
  return count_file_names(file, names) && names <= 1;
}

bool read_whole_file(const fs::path& file, std::string& bytes) {
  bytes.clear();
  HANDLE look = open_entry(file, kLookAccess);
  if (look == INVALID_HANDLE_VALUE)
    return false;
  // Looked at before it is opened for reading, which would wait at a FIFO.
  HANDLE in =
      is_own_file(look, file)
          ? ReOpenFile(look, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       FILE_FLAG_SEQUENTIAL_SCAN)
          : INVALID_HANDLE_VALUE;
  CloseHandle(look);
  if (in == INVALID_HANDLE_VALUE)
    return false;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(in, &size) && size.QuadPart > 0)
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  std::vector<char> chunk(kCopyChunk);
  bool read_to_end = false;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(in, chunk.data(), kCopyChunk, &read, nullptr))
      break;
    if (read == 0) {
      read_to_end = true;
      break;
    }
    bytes.append(chunk.data(), read);
  }
  CloseHandle(in);
  if (!read_to_end)
    bytes.clear();
  return read_to_end;
}

// Writes all of `text` at the end of the file open for appending.
static bool append_all(HANDLE out, std::string_view text) {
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

bool append_file(const fs::path& file, std::string_view text) {
  constexpr DWORD kAppend = FILE_APPEND_DATA | SYNCHRONIZE;
  HANDLE out = INVALID_HANDLE_VALUE;
  HANDLE look = open_entry(file, kLookAccess);
  if (look != INVALID_HANDLE_VALUE) {
    // Looked at before it is opened for writing, which would wait at a FIFO.
    if (is_own_file(look, file))
      out = ReOpenFile(look, kAppend, FILE_SHARE_READ, 0);
    CloseHandle(look);
  } else if (GetLastError() == ERROR_FILE_NOT_FOUND &&
             is_game_folder_part(file.parent_path())) {
    // A new file: made where nothing is, not even a link to nothing, which
    // an open that may create would follow.
    out = CreateFileW(file.c_str(), kAppend | kLookAccess, FILE_SHARE_READ,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out != INVALID_HANDLE_VALUE && !is_own_file(out, file)) {
      // Made somewhere else after all (the folder was swapped meanwhile).
      delete_opened(out);
      CloseHandle(out);
      return false;
    }
  }
  if (out == INVALID_HANDLE_VALUE)
    return false;
  bool whole = append_all(out, text);
  return CloseHandle(out) != 0 && whole;
}

bool make_folders(const fs::path& folder) {
  fs::path made;
  for (const fs::path& part : folder) {
    made /= part;
    if (part == ".")
      continue;
    // Each folder on the way is checked before anything is made in it.
    if (!CreateDirectoryW(made.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
    if (!is_game_folder_part(made))
      return false;
  }
  return !made.empty();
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
  if (time_ns % kNsPerStep < 0)
    --steps;
  std::uint64_t at = static_cast<std::uint64_t>(steps + kSteps1601To1970);
  FILETIME written{static_cast<DWORD>(at), static_cast<DWORD>(at >> 32)};
  HANDLE handle =
      CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  bool set = SetFileTime(handle, nullptr, nullptr, &written) != 0;
  return CloseHandle(handle) != 0 && set;
}

// A link kept as a link where the standard library can make one (not under
// Wine, which makes no link).
bool keep_link_as(const fs::path& link, const fs::path& saved) {
  std::error_code ec;
  fs::remove(saved, ec);
  fs::copy_symlink(link, saved, ec);
  return !ec;
}

// A file read through the C runtime's descriptors; a link at its end is
// taken as the link only where the standard library sees one.
int open_to_read(const fs::path& file,
                 ReadOpen& how,
                 std::string* link_text,
                 std::uint64_t* size,
                 FileFacts* /*facts*/) {
  // The system's XCOPY copies the attributes and times itself.
  if (size != nullptr)
    *size = kUnknownSize;
  std::error_code ec;
  fs::file_status status = link_text != nullptr ? fs::symlink_status(file, ec)
                                                : fs::status(file, ec);
  if (link_text != nullptr && fs::is_symlink(status)) {
    fs::path target = fs::read_symlink(file, ec);
    how = ec ? ReadOpen::failed : ReadOpen::link;
    if (!ec)
      *link_text = target.string();
    return -1;
  }
  if (status.type() == fs::file_type::not_found) {
    how = ReadOpen::absent;
    return -1;
  }
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    how = ReadOpen::not_a_file;
    return -1;
  }
  int handle = _wopen(file.c_str(), _O_RDONLY | _O_BINARY);
  how = handle < 0 ? ReadOpen::failed : ReadOpen::opened;
  return handle;
}

long long read_some(int handle, char* data, std::size_t size) {
  unsigned int most =
      size > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(size);
  return _read(handle, data, most);
}

void close_read(int handle) {
  _close(handle);
}

// The name of the entry `entry` of `folder` as the listing gave it, whole:
// a name holding a backslash is one name, where a Windows path would take
// it for several.
static std::string listed_name(const fs::path& folder, const fs::path& entry) {
  const fs::path::string_type& whole = entry.native();
  const fs::path::string_type& base = folder.native();
  if (base.empty())
    return entry.filename().string();
  // A name that a Windows path takes for a drive ("a:b") replaced the
  // folder instead of being joined to it: the path is the name.
  if (whole.size() <= base.size() || whole.compare(0, base.size(), base) != 0)
    return entry.string();
  std::size_t start = base.size();
  fs::path::value_type last = base.back();
  if (last != fs::path::preferred_separator && last != '/')
    ++start;  // the separator the listing put between them
  return fs::path(whole.substr(start)).string();
}

bool list_entries_of(const fs::path& folder,
                     std::vector<ListedEntry>& entries) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec)
    return ec == std::errc::no_such_file_or_directory;
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    ListedEntry entry;
    entry.name = listed_name(folder, it->path());
    std::error_code kind_error;
    entry.file = it->is_regular_file(kind_error);
    entry.unknown = !entry.file && kind_error &&
                    kind_error != std::errc::no_such_file_or_directory;
    entries.push_back(std::move(entry));
  }
  return !ec;
}

NewFile write_new_file(const fs::path& file, std::string_view bytes) {
  // CREATE_NEW fails at any entry of that name, a link to nothing too.
  HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE | kLookAccess | DELETE,
                           FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
               ? NewFile::in_the_way
               : NewFile::not_made;
  }
  if (!is_file_itself(out, file)) {
    // Made somewhere else after all (the folder was swapped meanwhile).
    delete_opened(out);
    CloseHandle(out);
    return NewFile::not_made;
  }
  bool whole = append_all(out, bytes) && FlushFileBuffers(out) != 0;
  return CloseHandle(out) != 0 && whole ? NewFile::written : NewFile::failed;
}

EntryKind kind_through_links(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  switch (status.type()) {
    case fs::file_type::not_found:
      return EntryKind::absent;
    case fs::file_type::regular:
      return EntryKind::file;
    case fs::file_type::directory:
      return EntryKind::folder;
    case fs::file_type::none:
    case fs::file_type::unknown:
      return EntryKind::unknown;
    default:
      return EntryKind::other;
  }
}

bool file_size_of(const fs::path& file, std::uint64_t& size) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(file, ec)))
    return false;
  std::uintmax_t got = fs::file_size(file, ec);
  if (ec)
    return false;
  size = static_cast<std::uint64_t>(got);
  return true;
}

bool link_text_of(const fs::path& link, std::string& text) {
  std::error_code ec;
  fs::path target = fs::read_symlink(link, ec);
  if (ec)
    return false;
  text = target.string();
  return true;
}
