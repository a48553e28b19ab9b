#ifndef TOLM_FILE_REMOVE_H_
#define TOLM_FILE_REMOVE_H_

#include <filesystem>
#include <vector>

// Removes files, empty folders and whole trees.

// Deletes a file, also one marked read-only. False when it stays.
bool remove_file(const std::filesystem::path& file);

// Removes each of `files` (none a folder), as remove_file() does; for each,
// whether it was removed. Some may be removed at the same time as others.
std::vector<char> remove_files(const std::vector<std::filesystem::path>& files);

// Removes an empty folder. False when a folder stays there; true also when
// there was none.
bool remove_empty_folder(const std::filesystem::path& folder);

// Removes a file, or a folder with everything below it (read-only files
// included). A link is removed as a link: nothing it points at is touched,
// and no folder whose real place is outside the game folder is entered.
// True when nothing is left.
bool remove_tree(const std::filesystem::path& top);

#endif  // TOLM_FILE_REMOVE_H_
