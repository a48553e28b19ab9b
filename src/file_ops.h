#ifndef TOLM_FILE_OPS_H_
#define TOLM_FILE_OPS_H_

#include <filesystem>

// The few file operations whose system calls differ between Windows and
// elsewhere. Paths are the ones game_path() gives.

// Creates `file` as a new empty file. False when anything of that name is
// already there or the file cannot be created; nothing existing is touched.
bool create_new_file(const std::filesystem::path& file);

// True when `file` exists and is marked read-only, or we may not write it.
bool is_read_only(const std::filesystem::path& file);

// Puts the file's written content on the disk. False when that fails.
bool sync_file(const std::filesystem::path& file);

// Puts `replacement` in the place of `file` in one step, so that `file` is
// either the old one or the replacement, never a mix. The replacement first
// gets the old file's permissions, when there is an old file.
bool replace_file(const std::filesystem::path& replacement,
                  const std::filesystem::path& file);

// Deletes a file, also one marked read-only. False when it stays.
bool remove_file(const std::filesystem::path& file);

#endif  // TOLM_FILE_OPS_H_
