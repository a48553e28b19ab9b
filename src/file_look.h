#ifndef TOLM_FILE_LOOK_H_
#define TOLM_FILE_LOOK_H_

#include <filesystem>
#include <string>
#include <vector>

#include "entry_kinds.h"

// Looks at what is at a path, its links and its folder: what kind of entry,
// where its links lead, whether a write into it stays in the game folder.
// Paths are the ones game_path() gives, relative to the game folder (the
// current folder).
//
// Natively nothing is ever written, made, renamed or removed outside the
// game folder: a path that leads out of it (through a link, a "..", or
// being absolute) is refused, and so is every link below TOLMBack, its own
// name included; a link on the way that stays inside is fine. Only reads of
// contents (and looks at a file's mode or time) follow links wherever they
// lead outside TOLMBack, since the archive's folders may be kept elsewhere.

// True when `file` exists and is marked read-only, or we may not write it.
bool is_read_only(const std::filesystem::path& file);

// True when the system's XCOPY may leave `file` out of a copy without "/H":
// on Windows a hidden or system file (Windows' XCOPY skips them, Wine's
// copies them). Never elsewhere: the built-in XCOPY copies every file, dot
// files included, as Wine's does.
bool copy_may_skip(const std::filesystem::path& file);

// The file that `file` stands for: `file` itself, or for a symbolic link
// the file at the end of its links, which need not exist (a dangling link).
// Empty when the links go round in a loop. Where the links lead out of the
// game folder (a ddraw.ini shared by several games), the path is absolute,
// and natively the file layer may then reach that one folder.
std::filesystem::path file_behind_links(const std::filesystem::path& file);

// True when `file` is a symbolic link to nothing.
bool is_dangling_link(const std::filesystem::path& file);

// What is at `path`, looked at without following a link at its end.
EntryKind entry_kind(const std::filesystem::path& path);

// True when `path`, whose every component exists, lies below the game
// folder (the current folder) also with every link on its way followed;
// inside TOLMBack only with no link on its way at all.
bool is_below_game_folder(const std::filesystem::path& path);

// True when a write into the existing entry at `path` would change
// something outside the game folder: its final place, every link
// followed, lies outside, or it is a file with a second name (a hard
// link), which may lie anywhere; also for what cannot be looked at, and
// for a device or pipe. False when nothing is there.
bool leads_out_of_game_folder(const std::filesystem::path& path);

// An entry of a folder as a listing gives it: its name, whole (a name
// holding a backslash is one name, where a Windows path would take it for
// several), and whether it is a regular file, a link followed as a read
// follows it; `unknown` when that could not be told (but for a link to
// nothing, which is no file).
struct ListedEntry {
  std::string name;
  bool file = false;
  bool unknown = false;
};

// Lists the entries of `folder` (through links, as a read goes) into
// `entries`, in the order listed. False when the listing was not whole: the
// folder could not be opened (other than for not being there: a missing
// folder lists as whole and empty), or a read of its entries failed.
bool list_entries_of(const std::filesystem::path& folder,
                     std::vector<ListedEntry>& entries);

// What is at a path with a link at its end followed as a read follows it
// (never below TOLMBack): `absent` also for a link to nothing, never `link`.
EntryKind kind_through_links(const std::filesystem::path& path);

// Where the symbolic link `link` points, the link looked at itself (also
// below TOLMBack); false when it is no link or could not be read.
bool link_text_of(const std::filesystem::path& link, std::string& text);

// The size of the regular file `file` (through links, as a read goes);
// false when it is no regular file or that could not be told.
bool file_size_of(const std::filesystem::path& file, std::uint64_t& size);

#endif  // TOLM_FILE_LOOK_H_
