#ifndef TOLM_TESTS_COPIED_FILES_H_
#define TOLM_TESTS_COPIED_FILES_H_

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

// The files a run must leave in one folder of the game: each name with
// the sample archive folder whose file of that name it must be a copy of.
using ExpectedCopies = std::map<std::string, std::string>;

// What copies of the whole sample archive folders `folders`, one after
// another, leave in an empty folder: a later folder's file in the place of
// an earlier one's of the same name.
ExpectedCopies copies_of(std::initializer_list<std::string_view> folders);

// The one check of copied files: exactly the expected files lie in
// `folder`, nothing else, each with its sample contents.
void expect_files(const std::filesystem::path& folder,
                  const ExpectedCopies& expected);

#endif  // TOLM_TESTS_COPIED_FILES_H_
