/*
 * Compares a folder with the sample archive as two maps from file name to contents, so a missing,
 * extra or altered file fails the same single comparison.
 */
#include "copied_files.h"

#include <gtest/gtest.h>

#include <system_error>

#include "sample_game.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

ExpectedCopies copies_of(std::initializer_list<std::string_view> folders) {
  ExpectedCopies copies;
  for (std::string_view folder : folders) {
    for (const std::string& name : sample_file_names(folder))
      copies[name] = folder;
  }
  return copies;
}

void expect_files(const fs::path& folder, const ExpectedCopies& expected) {
  std::map<std::string, std::string> found;
  std::error_code ec;
  // A folder that can't be opened sets ec and gives an empty loop instead of throwing; the check
  // below then reports the reason.
  for (const auto& entry : fs::directory_iterator(folder, ec))
    found[entry.path().filename().string()] = read_file(entry.path());
  EXPECT_FALSE(ec) << folder << ": " << ec.message();
  std::map<std::string, std::string> want;
  for (const auto& [name, source] : expected)
    want[name] = sample_contents(source, name);
  EXPECT_EQ(want, found) << "in " << folder;
}
