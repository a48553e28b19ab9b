/*
 * Runs is_local_path over a table of texts and compares its answer with the expected one. Ordinary
 * names pass, as do a leading dot within a name, bytes beyond ASCII and near misses such as
 * "comx"; ways up, roots, drives, empty components, refused characters and device names do not.
 * The function reads text alone, so no game folder is set up.
 */
#include <gtest/gtest.h>

#include <string>

#include "paths.h"

namespace {

// The gate every name from the record, TOLMBack or the archive passes.
TEST(LocalPathTest, OnlyNamesBelowTheGameFolderPass) {
  struct Case {
    // A std::string rather than a C string, so that the row with a NUL inside keeps the bytes
    // after it.
    std::string path;
    bool local;
  } cases[] = {
      {"data\\proto\\items\\00000001.PRO", true},
      {"2\\data\\proto\\items\\00000001.PRO", true},
      {"ddraw.ini", true},
      {"TEMP", true},
      {"waa\\all\\.hidden", true},
      {"data\\proto\\items\\\xc3\x84rmor.pro", true},
      {"data\\console\\x", true},
      {"comx", true},
      {"", false},
      {"..", false},
      {".", false},
      {"..\\outside\\x", false},
      {"data\\..\\..\\outside", false},
      {"data\\.\\items", false},
      {"\\outside", false},
      {"\\\\server\\share\\x", false},
      {"C:\\Windows\\x", false},
      {"C:x", false},
      {"data\\\\items", false},
      {"data\\items\\", false},
      {"/etc/passwd", false},
      {"data/../../x", false},
      {"data\\items\\a*b", false},
      {"data\\items\\a?b", false},
      {"data\\items\\a\"b", false},
      {"data\\items\\a<b>", false},
      {"data\\items\\a|b", false},
      {"data\\items\\a\nb", false},
      {std::string("data\\items\\a\0b", 15), false},
      {"data\\items\\a\x7f", false},
      {"data\\items\\name.", false},
      {"data\\items\\name ", false},
      {"NUL", false},
      {"data\\nul.txt", false},
      {"data\\Com1", false},
      {"data\\LPT9.PRO", false},
      {"data\\aux .txt", false},
      {"CONOUT$", false},
  };
  // The path is printed on a mismatch, since all rows share this one line.
  for (const Case& c : cases)
    EXPECT_EQ(c.local, is_local_path(c.path)) << c.path;
}

}  // namespace
