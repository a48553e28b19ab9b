#ifndef TOLM_FILE_NAMES_H_
#define TOLM_FILE_NAMES_H_

#include <cstdint>
#include <filesystem>

// A file's names (hard links): how many, and making a file one of its own.

// How many names (hard links) the regular file `file` has, a link at its
// end followed as a read follows it. False when that cannot be told, or
// it is no regular file.
bool count_file_names(const std::filesystem::path& file, std::uint64_t& names);

// Makes `file` a file of its own before it is written in place: when it
// has a second name (a hard link, which may lie anywhere), natively a copy
// of it with its permission bits and modification time is put in its
// place in one step, so that the file behind the other names stays as it
// is (the Windows build, whose copy could not keep all of that, makes
// none). True when `file` then has one name; false, `file` unchanged, when
// that cannot be told or done.
bool make_file_its_own(const std::filesystem::path& file);

#endif  // TOLM_FILE_NAMES_H_
