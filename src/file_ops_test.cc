#include "file_ops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform_helpers.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// What lies at `path`: "missing", "folder" or the file's contents.
std::string what_is_at(const fs::path& path) {
  if (!fs::exists(path))
    return "missing";
  if (fs::is_directory(path))
    return "folder";
  return read_file(path);
}

// A scratch folder, entered, with what each case finds there.
class FileOpsTest : public testing::Test {
 protected:
  void SetUp() override { folder_.enter(); }
  ScratchDir folder_;
};

TEST_F(FileOpsTest, CreateNewFileMakesAnEmptyFileAndTouchesNoOther) {
  EXPECT_TRUE(create_new_file("TOLMBack.exe"));
  EXPECT_EQ("", what_is_at("TOLMBack.exe"));

  write_file("TEMP", "the player's own TEMP");
  EXPECT_FALSE(create_new_file("TEMP"));
  EXPECT_EQ("the player's own TEMP", what_is_at("TEMP"));

  fs::create_directory("data");
  EXPECT_FALSE(create_new_file("data"));
  EXPECT_EQ("folder", what_is_at("data"));

  // No folder to create it in.
  EXPECT_FALSE(create_new_file(fs::path("missing") / "file"));
  EXPECT_EQ("missing", what_is_at("missing"));
}

TEST_F(FileOpsTest, IsReadOnlyOnlyForAReadOnlyFile) {
  write_file("plain", "x");
  write_file("marked", "x");
  mark_read_only("marked");
  EXPECT_FALSE(is_read_only("plain"));
  EXPECT_TRUE(is_read_only("marked"));
  EXPECT_FALSE(is_read_only("missing"));
}

TEST_F(FileOpsTest, SyncFileKeepsTheContentsAndNeedsTheFile) {
  write_file("ddraw.ini", "[Main]\r\n");
  EXPECT_TRUE(sync_file("ddraw.ini"));
  EXPECT_EQ("[Main]\r\n", what_is_at("ddraw.ini"));
  EXPECT_FALSE(sync_file("missing"));
  EXPECT_EQ("missing", what_is_at("missing"));
}

TEST_F(FileOpsTest, ReplaceFilePutsTheReplacementInPlaceWithTheOldMarks) {
  write_file("ddraw.ini", "old");
  give_keepable_marks("ddraw.ini");
  std::string marks = keepable_marks("ddraw.ini");
  write_file("TEMP", "new");
  ASSERT_NE(marks, keepable_marks("TEMP"))
      << "the marks must tell the old file from a new one";

  EXPECT_TRUE(replace_file("TEMP", "ddraw.ini"));
  EXPECT_EQ("new", what_is_at("ddraw.ini"));
  EXPECT_EQ("missing", what_is_at("TEMP"));
  EXPECT_EQ(marks, keepable_marks("ddraw.ini"));
}

TEST_F(FileOpsTest, ReplaceFileWithoutAnOldFileMovesTheReplacement) {
  write_file("TEMP", "new");
  EXPECT_TRUE(replace_file("TEMP", "ddraw.ini"));
  EXPECT_EQ("new", what_is_at("ddraw.ini"));
  EXPECT_EQ("missing", what_is_at("TEMP"));
}

TEST_F(FileOpsTest, ReplaceFileWithoutAReplacementLeavesTheFile) {
  write_file("ddraw.ini", "old");
  EXPECT_FALSE(replace_file("TEMP", "ddraw.ini"));
  EXPECT_EQ("old", what_is_at("ddraw.ini"));
}

TEST_F(FileOpsTest, RemoveFileDeletesAlsoAReadOnlyFileButNoFolder) {
  write_file("TEMP", "x");
  EXPECT_TRUE(remove_file("TEMP"));
  EXPECT_EQ("missing", what_is_at("TEMP"));

  write_file("marked", "x");
  mark_read_only("marked");
  EXPECT_TRUE(remove_file("marked"));
  EXPECT_EQ("missing", what_is_at("marked"));

  EXPECT_FALSE(remove_file("missing"));

  fs::create_directory("data");
  EXPECT_FALSE(remove_file("data"));
  EXPECT_EQ("folder", what_is_at("data"));
}

// The source's read-only mark and modification time go over with the
// contents, whatever lay at the target before.
TEST_F(FileOpsTest, CopyFileExactIsWholeWithTheReadOnlyMarkAndTime) {
  struct Case {
    const char* name;
    bool read_only_source;
    // What lies at the target's name before: nothing, a file, a read-only
    // file.
    const char* leftover;
    bool read_only_leftover;
  } cases[] = {
      {"no leftover", false, nullptr, false},
      {"a read-only source", true, nullptr, false},
      {"a leftover file", false, "a leftover, longer than the copy", false},
      {"a read-only leftover", false, "a leftover", true},
  };
  // Well in the past, in whole seconds, which every file system keeps.
  const fs::file_time_type old_time =
      fs::last_write_time(".") - std::chrono::hours(24 * 365);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.enter();
    write_file("source.PRO", "the source's bytes");
    fs::last_write_time("source.PRO",
                        std::chrono::floor<std::chrono::seconds>(old_time));
    if (c.read_only_source)
      mark_read_only("source.PRO");
    if (c.leftover)
      write_file("copy.PRO", c.leftover);
    if (c.read_only_leftover)
      mark_read_only("copy.PRO");

    std::error_code error;
    EXPECT_TRUE(copy_file_exact("source.PRO", "copy.PRO", error))
        << error.message();
    EXPECT_EQ("the source's bytes", what_is_at("copy.PRO"));
    EXPECT_EQ(c.read_only_source, is_read_only("copy.PRO"));
    EXPECT_EQ(fs::last_write_time("source.PRO"),
              fs::last_write_time("copy.PRO"));
  }
}

TEST_F(FileOpsTest, CopyFileExactMakesNothingWithoutASource) {
  fs::create_directory("folder");
  for (const char* source : {"missing", "folder"}) {
    SCOPED_TRACE(source);
    std::error_code error;
    EXPECT_FALSE(copy_file_exact(source, "copy.PRO", error));
    EXPECT_TRUE(error);
    EXPECT_EQ("missing", what_is_at("copy.PRO"));
  }
}

TEST(FileOpsPathTest, TheCopysTemporaryFileLiesBesideTheTarget) {
  EXPECT_EQ(fs::path("data/proto/items/00000001.PRO.tolm-part"),
            copy_temp_path("data/proto/items/00000001.PRO"));
  EXPECT_EQ(fs::path("TOLMBack.exe.tolm-part"), copy_temp_path("TOLMBack.exe"));
}

}  // namespace
