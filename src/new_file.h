#ifndef TOLM_NEW_FILE_H_
#define TOLM_NEW_FILE_H_

#include <filesystem>
#include <functional>
#include <string_view>

// Makes new entries: files made where nothing of that name may be, and
// folders.

// Creates `file` as a new empty file. False when anything of that name is
// already there or the file cannot be created; nothing existing is touched.
bool create_new_file(const std::filesystem::path& file);

// Makes `folder` and every missing folder above it, never through a link
// that leads out of the game folder. True when `folder` is a folder then.
bool make_folders(const std::filesystem::path& folder);

// How write_new_file() went.
enum class NewFile {
  written,     // made, written whole and put on the disk
  in_the_way,  // something of that name is there (a link too): untouched
  not_made,    // the file could not be made: nothing is there
  failed,      // made, but a write or the sync failed: it stays, part-way
};

// Makes `file` where nothing of that name may be, never through a link at
// its name, and writes `bytes` into it through the handle that made it,
// then puts them on the disk. A file that is made is only ever written by
// this one open, so nothing else can slip in between its making and its
// write.
NewFile write_new_file(const std::filesystem::path& file,
                       std::string_view bytes);

// The same, for bytes that `write` hands to `put` piece by piece, each
// written at once (`put` says false when a write failed); `write` says
// false when it could not give them all.
using PutBytes = std::function<bool(std::string_view piece)>;
NewFile write_new_file(const std::filesystem::path& file,
                       const std::function<bool(const PutBytes& put)>& write);

#endif  // TOLM_NEW_FILE_H_
