#ifndef TOLM_TESTS_FOLDER_SNAPSHOT_H_
#define TOLM_TESTS_FOLDER_SNAPSHOT_H_

#include <filesystem>
#include <map>
#include <set>
#include <string>

// Everything below a folder: each relative path (with "/") to its kind,
// permission bits and, for a file, its bytes, for a link, what it points
// to.
using FolderSnapshot = std::map<std::string, std::string>;

FolderSnapshot folder_snapshot(const std::filesystem::path& dir);

// Gives the file at `path` of a snapshot other bytes, its permission bits
// kept: what the snapshot would be after a write into the file.
void set_file_bytes(FolderSnapshot& snapshot,
                    const std::string& path,
                    const std::string& bytes);

// The snapshot less the installer's undo record (the folder TOLMBack and
// all below it), for checks of what an install did besides keeping it.
FolderSnapshot without_undo_record(FolderSnapshot snapshot);

// What differs between two snapshots of one folder, leaving out the
// `skipped` paths, which the caller checks on its own: one "changed",
// "added" or "removed" item per path, or an empty string.
std::string snapshot_changes(const FolderSnapshot& before,
                             const FolderSnapshot& after,
                             const std::set<std::string>& skipped = {});

#endif  // TOLM_TESTS_FOLDER_SNAPSHOT_H_
