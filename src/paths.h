#ifndef TOLM_PATHS_H_
#define TOLM_PATHS_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "fold_case.h"

// A path in the one form that all its spellings share as the game folder's
// file system compares them: through fold_case elsewhere than on Windows,
// and on Windows in upper case as the system compares names (letters
// beyond ASCII included). The undo record keys its paths so.
std::string path_key(std::string_view path);

// The one gate for names the installer did not write into the program
// itself: the record's paths, what TOLMBack holds, the archive's file
// names. True when `name` could be a file's name on Windows: not empty,
// none of \ / : * ? " < > | or a control character, no dot or blank at its
// end (Windows drops those; so neither "." nor ".."), and no device name
// such as NUL or COM1 (with or without an extension).
bool is_windows_file_name(std::string_view name);

// True when `windows_path`, relative to the game's folder, names a place
// below it: one or more components separated by backslashes, each one
// is_windows_file_name, so no drive, no share, no root and no way up.
bool is_local_path(std::string_view windows_path);

// What game_path() lets through: a local path, the empty one, or either
// with one backslash at its end.
bool is_game_path_text(std::string_view windows_path);

// Maps a Windows path relative to the game's folder ("data\proto\items",
// "Fallout2.exe") to the path to open. On Windows names already match
// without regard to letter case; elsewhere each component without an exact
// match is resolved to the existing entry of the same folded name, and a
// component that does not exist keeps its spelling. A path that is not
// is_local_path (but for the empty one, the game's folder itself, and one
// ending in a backslash) maps to the empty path, which names nothing.
std::filesystem::path game_path(std::string_view windows_path);

// While one of these is alive, game_path() keeps the listing of each
// folder it looks into, so that a run that looks up thousands of files
// and changes nothing in between (the status, the preview, the reading of
// the undo's plan) lists each folder once instead of looking at every
// component of every path. Nothing may be renamed, made or removed in the
// game folder while one is alive. They nest; the last one to go forgets
// the listings.
class HeldListings {
 public:
  HeldListings();
  ~HeldListings();
  HeldListings(const HeldListings&) = delete;
  HeldListings& operator=(const HeldListings&) = delete;
};

// `windows_path` spelled as the entries of the game folder that game_path()
// finds for it are spelled ("DATA\PROTO\ITEMS" for "data\proto\items" in a
// game copied from elsewhere), with backslashes; "" for the game's folder.
std::string game_spelling(std::string_view windows_path);

// The first folder on the way of `windows_path` that has a sibling whose
// name differs only in letter case (which Windows cannot tell apart, but a
// Linux file system can hold): `used`, the one game_path() takes, and
// `other`, the sibling, both as Windows paths. False when there is none.
bool find_case_twin(std::string_view windows_path,
                    std::string& used,
                    std::string& other);

// The path a name stands for, the name written as the installer keeps
// names (in the record too): as a listing gives them, path::string(), which
// on Windows is UTF-8. (A path made straight from such a text there reads
// it otherwise, so a name beyond ASCII would name another file.)
std::filesystem::path name_path(std::string_view name);

// One listing of a folder, to find many names in it as the game's file
// system would: elsewhere than on Windows, a name without an exact entry
// stands for the entry of the same folded name. One listing serves a whole
// copy, rather than one look-up per file.
struct FolderNames {
  std::unordered_set<std::string> exact;
  // Folded name to the first entry listed with it.
  std::unordered_map<std::string, std::string> by_case;
  // False when the listing failed (the folder could not be opened, or a
  // read of its entries failed part-way): the names are not all there is.
  // A folder that is not there lists as complete and empty.
  bool complete = true;
};
FolderNames list_folder_names(const std::filesystem::path& folder);

// The existing entry `name` stands for, or `name` itself for a new one.
const std::string& resolve_in(const FolderNames& names,
                              const std::string& name);

#endif  // TOLM_PATHS_H_
