#ifndef TOLM_BENEATH_WIN32_H_
#define TOLM_BENEATH_WIN32_H_

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "entry_kinds.h"

// Opening paths of the game folder on Windows so that nothing outside it is
// ever written, and the helpers the Windows file layer's parts share.

// True when the open `file`, opened for `path` without following a link at
// its end (FILE_FLAG_OPEN_REPARSE_POINT), is a regular file of the game
// folder at `path` itself: no link or junction (under Wine no Unix link,
// which opens as what it points at), no device or pipe, and inside
// TOLMBack no link anywhere on its way.
bool is_file_in_place(HANDLE file, const std::filesystem::path& path);

// What an open entry is, looked at through its handle.
struct Entry {
  EntryKind kind = EntryKind::unknown;
  DWORD attributes = 0;
  std::wstring end;  // its final path
};

// Bytes read and written at a time by a copy.
inline constexpr DWORD kCopyChunk = 1 << 17;

// Every other opener may read, write and remove the file meanwhile.
inline constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The access that only looks at an entry: its kind, attributes and place.
inline constexpr DWORD kLookAccess = FILE_READ_ATTRIBUTES;

// FILETIME counts 100 ns steps from 1601; this many lie before 1970.
inline constexpr std::int64_t kSteps1601To1970 = 116444736000000000;
inline constexpr std::int64_t kNsPerStep = 100;

// The final path of the open `handle`, links and junctions followed, as
// "C:\..." (or "\\?\UNC\..." for a share); empty when the system cannot
// tell it. Under Wine a handle opened through a Unix link has the path of
// the file the link points at, and one of a device its Unix device
// ("Z:\dev\null").
std::wstring handle_final_path(HANDLE handle);

// The final path of what `path` names, links and junctions followed; empty
// when it does not open.
std::wstring final_path(const std::filesystem::path& path);

// True when `a` and `b` are one name as Windows compares names, letter case
// aside.
bool same_name(const std::wstring& a, const std::wstring& b);

// `folder` as the start of the paths of what lies in it.
std::wstring with_separator(std::wstring folder);

// True when the final path `end` lies below the game folder.
bool lies_in_game_folder(const std::wstring& end);

// True for a path inside the installer's own folder TOLMBack, which only
// the installer writes: there no link or junction is followed at all.
bool in_undo_folder(const std::filesystem::path& path);

// True when an entry whose final path is `end`, opened for `path`, lies
// exactly where `path` names it, with no link or junction anywhere on its
// way, when `path` is inside TOLMBack; elsewhere true.
bool in_place_if_undo(const std::wstring& end,
                      const std::filesystem::path& path);

// True when an entry whose final path is `end`, opened for `path`, lies
// in the game folder; inside TOLMBack also exactly where `path` names it.
bool stays_in_game(const std::wstring& end, const std::filesystem::path& path);

// The final path of the folder that `path` lies in, as the start of the
// paths of its entries.
std::wstring folder_final_path(const std::filesystem::path& path);

// Looks at the entry `name` of the folder whose final path (with its
// separator) is `folder`, open as `handle` without following a link at its
// end. A link or junction of Windows shows as a reparse point; under Wine
// a Unix link shows none, but it opens as what it points at, so that its
// final path is not the folder's path and its name.
Entry look_at(HANDLE handle,
              const std::wstring& folder,
              const std::filesystem::path& name);

// Opens the entry `path` itself, without following a link or junction at
// its end (under Wine a Unix link still opens as what it points at).
HANDLE open_entry(const std::filesystem::path& path,
                  DWORD access,
                  DWORD share = kShareAll);

// True when the open `handle` is a regular file of the game folder at
// `path` itself: no link, and inside TOLMBack none on its way either.
bool is_own_file(HANDLE handle, const std::filesystem::path& path);

// True when the open `handle` is the regular file `path` itself, no link,
// wherever the caller put it; inside TOLMBack with no link on its way.
bool is_file_itself(HANDLE handle, const std::filesystem::path& path);

// True when `path` is a folder of the game folder, following links on its
// way and at its end, but inside TOLMBack none.
bool is_game_folder_part(const std::filesystem::path& path);

// The last error of the system as an error code.
std::error_code last_error();

// An OVERLAPPED that places a read or write at `offset`.
OVERLAPPED at_offset(std::uint64_t offset);

// Opens what `path` leads to, every link followed, to look at it.
HANDLE open_followed(const std::filesystem::path& path);

// The attributes a replaced file carries over to its replacement.
inline constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Writes all of `text` at the end of the file open for appending.
bool append_all(HANDLE out, std::string_view text);

#endif  // TOLM_BENEATH_WIN32_H_
