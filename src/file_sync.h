#ifndef TOLM_FILE_SYNC_H_
#define TOLM_FILE_SYNC_H_

#include <filesystem>
#include <string>
#include <vector>

// Puts what was written on the disk.

// Puts the file's written content on the disk. False when that fails.
bool sync_file(const std::filesystem::path& file);

// Puts the written content of all the files on the disk, in as few steps as
// the system allows (elsewhere than on Windows one sync of their file
// system). False when that fails.
bool sync_files(const std::vector<std::filesystem::path>& files);

// Puts what a command line wrote into the files `names` of `folder` on the
// disk: elsewhere than on Windows one sync of the folder's file system
// (all that was written, made, renamed or removed there, whatever `names`
// holds), on Windows each file flushed (a name that holds no file is
// passed over). False when that fails.
bool sync_written(const std::filesystem::path& folder,
                  const std::vector<std::string>& names);

// Puts a folder's entries (files made, renamed or removed in it) on the
// disk, where the system needs that asked for.
bool sync_folder(const std::filesystem::path& folder);

#endif  // TOLM_FILE_SYNC_H_
