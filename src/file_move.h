#ifndef TOLM_FILE_MOVE_H_
#define TOLM_FILE_MOVE_H_

#include <filesystem>

// Moves files and entries within the game folder, and puts a replacement in
// a file's place.

// Puts `replacement` in the place of `file` in one step, so that `file` is
// either the old one or the replacement, never a mix. The replacement first
// gets the old file's permissions, when there is an old file.
bool replace_file(const std::filesystem::path& replacement,
                  const std::filesystem::path& file);

// Moves `from` onto `to` in one step, replacing a file there, also one
// marked read-only; `from` keeps its own attributes and time. A file that
// cannot be moved there (another file system) is copied over and then
// removed.
bool move_file_over(const std::filesystem::path& from,
                    const std::filesystem::path& to);

// Moves the entry `from` itself (a file, a folder with everything in it, or
// a link as a link) to `to`, where nothing may be yet, on the same drive;
// never what a link points at, and never into a folder outside the game
// folder (inside TOLMBack through no link at all). Under Wine a Unix link
// cannot be moved as itself: it stays. False when `from` stays.
bool move_entry(const std::filesystem::path& from,
                const std::filesystem::path& to);

#endif  // TOLM_FILE_MOVE_H_
