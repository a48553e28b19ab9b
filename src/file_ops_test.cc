#include "at_once.h"
#include "file_copy.h"
#include "file_look.h"
#include "file_move.h"
#include "file_names.h"
#include "file_read.h"
#include "file_remove.h"
#include "file_sync.h"
#include "file_times.h"
#include "file_write.h"
#include "new_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "platform_helpers.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// What lies at `path`: "missing", "folder" or the file's contents.
std::string what_is_at(const fs::path& path) {
  // exists() follows links, so a link to nothing also counts as "missing". A file whose contents
  // were the word "missing" or "folder" could not be told from those states, so tests must write
  // other contents.
  if (!fs::exists(path))
    return "missing";
  // Whatever exists and is no folder gets read below. Entries of another kind, such as a FIFO, are
  // therefore looked at with entry_kind() instead, as a read of one could block.
  if (fs::is_directory(path))
    return "folder";
  return read_file(path);
}

// A scratch folder, entered, with what each case finds there.
class FileOpsTest : public testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test and calls SetUp() before its body, so
  // folder_ is new each time and no test sees another's files.
  void SetUp() override { folder_.enter(); }
  ScratchDir folder_;
};

TEST_F(FileOpsTest, CreateNewFileMakesAnEmptyFileAndTouchesNoOther) {
  EXPECT_TRUE(create_new_file("TOLMBack.exe"));
  // An empty string here means that the file exists with no contents; had it not been made, the
  // answer would be "missing".
  EXPECT_EQ("", what_is_at("TOLMBack.exe"));

  write_file("TEMP", "the player's own TEMP");
  // A taken name must give false with the contents kept, so a creation that truncates an existing
  // file would fail the next check.
  EXPECT_FALSE(create_new_file("TEMP"));
  EXPECT_EQ("the player's own TEMP", what_is_at("TEMP"));

  fs::create_directory("data");
  EXPECT_FALSE(create_new_file("data"));
  EXPECT_EQ("folder", what_is_at("data"));

  // No folder to create it in.
  EXPECT_FALSE(create_new_file(fs::path("missing") / "file"));
  // Looks at the parent rather than the file: the refused call must not have made the folder on
  // its way.
  EXPECT_EQ("missing", what_is_at("missing"));
}

TEST_F(FileOpsTest, IsReadOnlyOnlyForAReadOnlyFile) {
  write_file("plain", "x");
  write_file("marked", "x");
  // Marked after the write, because a read-only file may refuse its contents.
  mark_read_only("marked");
  EXPECT_FALSE(is_read_only("plain"));
  EXPECT_TRUE(is_read_only("marked"));
  // A missing file gives false as well, so false does not prove that a writable file is there.
  EXPECT_FALSE(is_read_only("missing"));
}

TEST_F(FileOpsTest, SyncFileKeepsTheContentsAndNeedsTheFile) {
  write_file("ddraw.ini", "[Main]\r\n");
  EXPECT_TRUE(sync_file("ddraw.ini"));
  EXPECT_EQ("[Main]\r\n", what_is_at("ddraw.ini"));
  EXPECT_FALSE(sync_file("missing"));
  // An open that creates what it does not find would leave an empty file here, and this would read
  // "" instead of "missing".
  EXPECT_EQ("missing", what_is_at("missing"));
}

TEST_F(FileOpsTest, ReplaceFilePutsTheReplacementInPlaceWithTheOldMarks) {
  write_file("ddraw.ini", "old");
  give_keepable_marks("ddraw.ini");
  // Read before the replacement, as the old file and its marks are gone from this name afterwards.
  std::string marks = keepable_marks("ddraw.ini");
  write_file("TEMP", "new");
  // Guards the last check of this test: if TEMP had the same marks from the start, they would
  // match even when replace_file() carried nothing over. ASSERT ends the test there.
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

  // Here a missing file is a failure, whereas remove_tree() and remove_empty_folder() return true
  // for a missing path.
  EXPECT_FALSE(remove_file("missing"));

  fs::create_directory("data");
  EXPECT_FALSE(remove_file("data"));
  EXPECT_EQ("folder", what_is_at("data"));
}

// Many files removed at once: each result belongs to its own file.
TEST_F(FileOpsTest, RemoveFilesTellsOfEachFile) {
  fs::create_directories("data/a");
  fs::create_directories("data/b");
  std::vector<fs::path> files;
  // Holds 1 for a path that must be removed and 0 for one that must not, in the order of `files`.
  std::vector<char> expected;
  for (int i = 0; i < 100; ++i) {
    // The remainder by 2 picks the folder and the remainder by 5 the kind of entry. As 2 and 5
    // share no factor, each kind turns up in both folders: 1 is a folder in data/a, 6 a folder in
    // data/b. The 100 paths come to 20 missing, 20 folders, 20 read-only files and 40 plain ones,
    // so 60 results are 1.
    fs::path file = fs::path("data") / (i % 2 ? "a" : "b") / std::to_string(i);
    files.push_back(file);
    switch (i % 5) {
      case 0:  // not there
        expected.push_back(0);
        break;
      case 1:  // a folder
        fs::create_directory(file);
        expected.push_back(0);
        break;
      case 2:
        write_file(file, "x");
        mark_read_only(file);
        expected.push_back(1);
        break;
      default:
        write_file(file, "x");
        expected.push_back(1);
    }
  }
  // Compares the vectors whole, so a result at the wrong index or a missing one fails, not just a
  // wrong total.
  EXPECT_EQ(expected, remove_files(files));
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(i % 5 == 1 ? "folder" : "missing", what_is_at(files[i])) << i;
  EXPECT_TRUE(remove_files({}).empty());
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
    // A scratch folder for this row alone, so copy.PRO from the row before is not taken for a
    // leftover.
    ScratchDir dir;
    dir.enter();
    write_file("source.PRO", "the source's bytes");
    // A time a year back tells a carried-over time from that of a file just written. It is set
    // before the read-only mark goes on.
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
    // The leftover in the third row has 32 bytes and the source 18, so writing over it without
    // cutting it off would leave 14 old bytes at the end.
    EXPECT_EQ("the source's bytes", what_is_at("copy.PRO"));
    // In the last row the leftover is read-only and the source is not, so the mark must be gone
    // from the target, not merely added when needed.
    EXPECT_EQ(c.read_only_source, is_read_only("copy.PRO"));
    EXPECT_EQ(fs::last_write_time("source.PRO"),
              fs::last_write_time("copy.PRO"));
  }
}

TEST_F(FileOpsTest, CopyFileExactMakesNothingWithoutASource) {
  fs::create_directory("folder");
  for (const char* source : {"missing", "folder"}) {
    SCOPED_TRACE(source);
    // New for each source, so an error found below was set by this call.
    std::error_code error;
    EXPECT_FALSE(copy_file_exact(source, "copy.PRO", error));
    EXPECT_TRUE(error);
    EXPECT_EQ("missing", what_is_at("copy.PRO"));
  }
}

// What is at each kind of path, looked at without opening it for reading.
TEST_F(FileOpsTest, EntryKindTellsWhatIsThere) {
  // Relies on write_file() to make the folders above the file; make_other_kind_entry() below needs
  // "data" to exist too.
  write_file("data/proto/items/00000001.PRO", "a file");
  write_file("data/proto/items/marked.PRO", "a read-only file");
  mark_read_only("data/proto/items/marked.PRO");
  fs::create_directories("data/sound");
  fs::path other_kind = make_other_kind_entry("data");
  struct Case {
    fs::path path;
    EntryKind kind;
  } cases[] = {
      {"data/proto/items/00000001.PRO", EntryKind::file},
      {"data/proto/items/marked.PRO", EntryKind::file},
      {"data/sound", EntryKind::folder},
      {"data", EntryKind::folder},
      {"data/proto/items/missing.PRO", EntryKind::absent},
      {"data/missing/00000001.PRO", EntryKind::absent},
      {other_kind, EntryKind::other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(c.kind, entry_kind(c.path));
  }
}

// A new file is made only where nothing is, and holds what was written
// into it; whatever is in the way stays as it was.
TEST_F(FileOpsTest, WriteNewFileMakesOnlyANewFile) {
  write_file("TEMP", "the player's own TEMP");
  fs::create_directory("data");
  struct Case {
    fs::path path;
    NewFile made;
    std::string after;
  } cases[] = {
      {"ddraw.ini.tolm-part", NewFile::written, "[Main]\r\n"},
      {"TEMP", NewFile::in_the_way, "the player's own TEMP"},
      {"data", NewFile::in_the_way, "folder"},
      {fs::path("missing") / "TEMP", NewFile::not_made, "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(c.made, write_new_file(c.path, "[Main]\r\n"));
    EXPECT_EQ(c.after, what_is_at(c.path));
  }
}

// A file written piece by piece holds every piece; one the writer could
// not finish is made and said to be part-way. A stream read gives a file
// longer than a chunk byte for byte, and nothing of what is no file.
TEST_F(FileOpsTest, NewFileAndStreamReadGoPieceByPiece) {
  const std::string big = std::string(200000, 'a') + "\r\nend";
  EXPECT_EQ(NewFile::written,
            write_new_file("ddraw.ini", [&](const PutBytes& put) {
              return put(big.substr(0, 70000)) && put(big.substr(70000));
            }));
  EXPECT_EQ(big, what_is_at("ddraw.ini"));
  EXPECT_EQ(NewFile::failed, write_new_file("TEMP", [](const PutBytes& put) {
              return put("[Main]") && false;
            }));
  EXPECT_EQ("[Main]", what_is_at("TEMP"));
  std::string read;
  EXPECT_TRUE(read_contents_stream("ddraw.ini", [&](std::istream& in) {
    read.assign(std::istreambuf_iterator<char>(in), {});
    return true;
  }));
  EXPECT_EQ(big, read);
  fs::create_directory("data");
  EXPECT_FALSE(
      read_contents_stream("data", [](std::istream&) { return true; }));
  EXPECT_FALSE(
      read_contents_stream("ddraw.ini", [](std::istream&) { return false; }));
}

// What a file layer look finds through links, as a read goes: a file, a
// folder, or nothing; and only a regular file is readable.
TEST_F(FileOpsTest, KindThroughLinksAndReadableFileTellWhatAReadFinds) {
  write_file("Fallout2.exe", "MZ");
  fs::create_directory("data");
  struct Case {
    fs::path path;
    EntryKind kind;
    Readable readable;
  } cases[] = {
      {"Fallout2.exe", EntryKind::file, Readable::yes},
      {"data", EntryKind::folder, Readable::no},
      {"missing.exe", EntryKind::absent, Readable::no},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(c.kind, kind_through_links(c.path));
    EXPECT_EQ(c.readable, readable_file(c.path));
  }
  std::string bytes;
  EXPECT_TRUE(read_contents("Fallout2.exe", bytes));
  EXPECT_EQ("MZ", bytes);
  EXPECT_FALSE(read_contents("data", bytes));
  std::uint64_t size = 0;
  EXPECT_TRUE(file_size_of("Fallout2.exe", size));
  EXPECT_EQ(2u, size);
  EXPECT_FALSE(file_size_of("data", size));
}

// Only a regular file is read, whole, whatever bytes it holds; anything
// else gives nothing, and a FIFO does not hold the read up.
TEST_F(FileOpsTest, ReadWholeFileReadsARegularFileOnly) {
  // The length is passed because a plain C string would end at the zero, after 6 bytes. sizeof
  // counts the closing zero, hence the minus 1, which leaves 21 bytes. With the 300000 that
  // follow, a reader with a smaller buffer has to go round more than once, and "\r\n" would show
  // up a text-mode conversion.
  const std::string bytes =
      std::string("line\r\n\0 after a zero\n",
                  sizeof "line\r\n\0 after a zero\n" - 1) +
      std::string(300000, 'x');
  write_file("TOLMBack/record", bytes);
  write_file("TOLMBack/empty", "");
  fs::path other_kind = make_other_kind_entry("TOLMBack");
  struct Case {
    fs::path path;
    bool read;
    std::string bytes;
  } cases[] = {
      {"TOLMBack/record", true, bytes}, {"TOLMBack/empty", true, ""},
      {"TOLMBack", false, ""},          {"TOLMBack/missing", false, ""},
      {other_kind, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    // Starts filled, so a successful read must replace the string rather than add to it, and a
    // failed one must empty it: the failing rows expect "".
    std::string got = "left over";
    EXPECT_EQ(c.read, read_whole_file(c.path, got));
    EXPECT_EQ("", first_difference(c.bytes, got));
  }
}

// An append adds at the end, or makes the file; it writes into nothing but
// a regular file, and makes no folder.
TEST_F(FileOpsTest, AppendFileAddsAtTheEndOrMakesTheFile) {
  fs::create_directory("TOLMBack");
  write_file("TOLMBack/record", "version 2\n");
  fs::create_directory("TOLMBack/1");
  fs::path other_kind = make_other_kind_entry("TOLMBack");
  // In the table, an existing file grows, a missing one is made, and both a folder and a path in a
  // missing folder are refused.
  struct Case {
    fs::path path;
    bool appended;
    const char* after;  // what is at the path then
  } cases[] = {
      {"TOLMBack/record", true, "version 2\nrun 1\n"},
      {"TOLMBack/log.txt", true, "run 1\n"},
      {"TOLMBack/1", false, "folder"},
      {"TOLMBack/missing/record", false, "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(c.appended, append_file(c.path, "run 1\n"));
    EXPECT_EQ(c.after, what_is_at(c.path));
  }
  EXPECT_FALSE(append_file(other_kind, "run 1\n"));
  EXPECT_EQ(EntryKind::other, entry_kind(other_kind));
  // Appending nothing succeeds and changes nothing: the record still holds the single "run 1" from
  // the first row.
  EXPECT_TRUE(append_file("TOLMBack/record", ""));
  EXPECT_EQ("version 2\nrun 1\n", what_is_at("TOLMBack/record"));
}

TEST_F(FileOpsTest, MakeFoldersMakesEachMissingFolderAndKeepsTheRest) {
  write_file("data/readme.txt", "the player's");
  write_file("TOLMBack/1", "a file where a folder should be");
  EXPECT_TRUE(make_folders("data/proto/items"));
  EXPECT_EQ("folder", what_is_at("data/proto/items"));
  EXPECT_EQ("the player's", what_is_at("data/readme.txt"));
  // The same call again succeeds, so callers need not check first whether the folders exist.
  EXPECT_TRUE(make_folders("data/proto/items"));

  // TOLMBack/1 is a file, so no folder can be made below it, and it must not be replaced to make
  // room.
  EXPECT_FALSE(make_folders("TOLMBack/1/data"));
  EXPECT_EQ("a file where a folder should be", what_is_at("TOLMBack/1"));
}

// Everything below the top goes, read-only files and folders within
// folders included; a missing top is as good as removed.
TEST_F(FileOpsTest, RemoveTreeRemovesEverythingBelowItsTop) {
  write_file("TOLMBack/gone/record", "lines");
  write_file("TOLMBack/gone/1/data/proto/items/00000001.PRO", "original");
  write_file("TOLMBack/gone/1/data/proto/items/marked.PRO", "original");
  mark_read_only("TOLMBack/gone/1/data/proto/items/marked.PRO");
  fs::create_directories("TOLMBack/gone/2/empty");
  // A neighbour of the removed tree, looked at last to show that the removal stayed below its top.
  write_file("TOLMBack/lock", "kept");
  write_file("TOLMBack/one", "a file alone");
  mark_read_only("TOLMBack/one");

  EXPECT_TRUE(remove_tree("TOLMBack/gone"));
  EXPECT_EQ("missing", what_is_at("TOLMBack/gone"));
  EXPECT_TRUE(remove_tree("TOLMBack/one"));
  EXPECT_EQ("missing", what_is_at("TOLMBack/one"));
  EXPECT_TRUE(remove_tree("TOLMBack/missing"));
  EXPECT_EQ("kept", what_is_at("TOLMBack/lock"));
}

TEST_F(FileOpsTest, RemoveEmptyFolderRemovesOnlyAnEmptyFolder) {
  fs::create_directories("data/proto/items");
  write_file("data/proto/critters/x.PRO", "x");
  EXPECT_TRUE(remove_empty_folder("data/proto/items"));
  EXPECT_EQ("missing", what_is_at("data/proto/items"));
  EXPECT_FALSE(remove_empty_folder("data/proto/critters"));
  EXPECT_EQ("x", what_is_at("data/proto/critters/x.PRO"));
  // A file is refused rather than deleted, even though nothing lies below it.
  EXPECT_FALSE(remove_empty_folder("data/proto/critters/x.PRO"));
  EXPECT_EQ("x", what_is_at("data/proto/critters/x.PRO"));
  EXPECT_TRUE(remove_empty_folder("data/missing"));
}

// A time is kept to the 100 ns that Windows keeps (and every file system
// of Linux keeps finer), also for a read-only file.
TEST_F(FileOpsTest, FileTimeKeepsFractionsOfASecond) {
  write_file("Fallout2.exe", "exe");
  write_file("marked.exe", "exe");
  mark_read_only("marked.exe");
  // Nanoseconds since 1970, in multiples of 100 so that Windows ticks hold them exactly. The last
  // one lies 100 ns before the next second, so rounding to seconds would turn 1700000000 into
  // 1700000001. The second is earlier than the first, so time is also set backwards.
  const std::int64_t times[] = {
      1577934245123456700,  // 2020-01-02 03:04:05.1234567
      946684800000000100,   // 2000-01-01, 100 ns past the second
      1700000000999999900,
  };
  for (const char* file : {"Fallout2.exe", "marked.exe"}) {
    for (std::int64_t time : times) {
      SCOPED_TRACE(std::string(file) + " at " + std::to_string(time));
      // Asserted, because reading the time back says nothing once setting it has failed.
      ASSERT_TRUE(set_file_time(file, time));
      std::int64_t read = 0;
      ASSERT_TRUE(file_time(file, read));
      EXPECT_EQ(time, read);
    }
  }
  std::int64_t read = 0;
  EXPECT_FALSE(file_time("missing.exe", read));
  EXPECT_FALSE(set_file_time("missing.exe", times[0]));
  // Setting the time of a missing file must not create it.
  EXPECT_EQ("missing", what_is_at("missing.exe"));
}

// A write into the entry would change something outside the game folder:
// it lies outside, or it is a file with a second name, which may.
TEST_F(FileOpsTest, LeadsOutOfGameFolderForWhatAWriteWouldChangeOutside) {
  // Made but not entered, so the fixture's folder stays the current one and stands for the game
  // folder.
  ScratchDir outside;
  write_file(outside.path() / "other-mod.pro", "another mod's");
  write_file("data/proto/items/00000001.PRO", "the player's");
  write_file("data/proto/items/00000002.PRO", "two names");
  // Both names share one set of bytes, so a write through the name inside would change the file
  // seen outside, although the path itself never leaves. Hard links cannot cross file systems, so
  // both scratch folders have to lie on the same one; otherwise this call throws.
  fs::create_hard_link("data/proto/items/00000002.PRO",
                       outside.path() / "second-name.pro");
  struct Case {
    fs::path path;
    bool out;
  } cases[] = {
      {"data/proto/items/00000001.PRO", false},
      {"data/proto/items", false},
      {"data/proto/items/missing.PRO", false},
      {"data/missing/00000001.PRO", false},
      {"data/proto/items/00000002.PRO", true},
      {outside.path() / "other-mod.pro", true},
      {outside.path(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(c.out, leads_out_of_game_folder(c.path));
  }
}

// An entry moves as itself, a folder with everything in it; nothing is
// replaced, and a missing entry moves nowhere.
TEST_F(FileOpsTest, MoveEntryMovesAFileOrAWholeFolder) {
  write_file("TOLMBack/record", "lines");
  write_file("TOLMBack/1/data/proto/items/00000001.PRO", "original");
  write_file("TOLMBack/log.txt", "log");
  // Must exist for the moves into it to succeed; the row aimed at gone/missing shows that a move
  // makes no folder.
  fs::create_directory("TOLMBack/gone");
  write_file("TOLMBack/gone/log.txt", "an earlier log");
  struct Case {
    const char* from;
    const char* to;
    bool moved;
  } cases[] = {
      {"TOLMBack/record", "TOLMBack/gone/record", true},
      {"TOLMBack/1", "TOLMBack/gone/1", true},
      {"TOLMBack/log.txt", "TOLMBack/gone/log.txt", false},
      {"TOLMBack/missing", "TOLMBack/gone/missing", false},
      {"TOLMBack/2", "TOLMBack/gone/missing/2", false},
  };
  // The rows work on one shared tree, and the contents are checked after the last of them, so a
  // later row that disturbed an earlier move would be noticed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(c.moved, move_entry(c.from, c.to));
  }
  EXPECT_EQ("missing", what_is_at("TOLMBack/record"));
  EXPECT_EQ("lines", what_is_at("TOLMBack/gone/record"));
  EXPECT_EQ("missing", what_is_at("TOLMBack/1"));
  EXPECT_EQ("original",
            what_is_at("TOLMBack/gone/1/data/proto/items/00000001.PRO"));
  EXPECT_EQ("log", what_is_at("TOLMBack/log.txt"));
  EXPECT_EQ("an earlier log", what_is_at("TOLMBack/gone/log.txt"));
}

// An original on another drive (another file system) comes back as an
// exact copy, its read-only mark and time with it, and is then removed.
TEST_F(FileOpsTest, MoveFileOverCopiesFromAnotherVolume) {
  // A rename cannot cross file systems, so a source here forces move_file_over() to copy. The
  // folder lies outside the fixture's scratch folder and needs its own cleanup.
  fs::path other = make_other_volume_folder();
  if (other.empty())
    GTEST_SKIP() << "no other file system to move from here";
  // Clears the other folder when the test ends, also when an ASSERT returns early. It is built
  // after the skip, so its path is not empty. Errors go into `ec`, since a destructor must not
  // throw. Owner rights are added first, because a read-only file left by a failed move could
  // resist removal; one level is enough, as the saved files lie directly in the folder.
  struct Removed {
    fs::path folder;
    ~Removed() {
      std::error_code ec;
      for (const fs::directory_entry& entry :
           fs::directory_iterator(folder, ec))
        fs::permissions(entry.path(), fs::perms::owner_all,
                        fs::perm_options::add, ec);
      fs::remove_all(folder, ec);
    }
  } removed{other};
  // Has a fraction of a second, so a copy that kept whole seconds would fail.
  const std::int64_t kTime = 1577934245123456700;
  struct Case {
    const char* name;
    bool read_only;
    const char* in_the_way;  // what lies at the target before
  } cases[] = {
      {"00000001.PRO", false, "the installer's"},
      {"00000002.PRO", true, "the installer's"},
      {"00000003.PRO", false, nullptr},
  };
  fs::create_directories("data/proto/items");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path saved = other / c.name;
    fs::path target = fs::path("data/proto/items") / c.name;
    write_file(saved, std::string("the original of ") + c.name);
    ASSERT_TRUE(set_file_time(saved, kTime));
    if (c.read_only)
      mark_read_only(saved);
    if (c.in_the_way)
      write_file(target, c.in_the_way);

    EXPECT_TRUE(move_file_over(saved, target));
    EXPECT_EQ(std::string("the original of ") + c.name, what_is_at(target));
    EXPECT_EQ(c.read_only, is_read_only(target));
    std::int64_t time = 0;
    EXPECT_TRUE(file_time(target, time));
    EXPECT_EQ(kTime, time);
    // Also covers the second row, where the source is read-only and must still be removed after
    // the copy.
    EXPECT_EQ("missing", what_is_at(saved));
    // A finished move leaves nothing under the temporary name either.
    EXPECT_EQ("missing", what_is_at(copy_temp_path(target)));
  }
}

// Needs no scratch folder, as it compares paths without touching the disk. The suffix goes after
// the whole name instead of replacing the extension, so x.exe and x.PRO get different temporary
// names. Being in the target's folder, such a file can be renamed into place without another copy.
TEST(FileOpsPathTest, TheCopysTemporaryFileLiesBesideTheTarget) {
  EXPECT_EQ(fs::path("data/proto/items/00000001.PRO.tolm-part"),
            copy_temp_path("data/proto/items/00000001.PRO"));
  EXPECT_EQ(fs::path("TOLMBack.exe.tolm-part"), copy_temp_path("TOLMBack.exe"));
}

}  // namespace
