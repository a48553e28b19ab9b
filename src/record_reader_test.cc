// The record's one reader on crafted records: each version's lines, each
// kind of damage, and a record an older installer began that a newer one
// carried on.

#include "record_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "fingerprint.h"
#include "paths.h"
#include "record_format.h"
#include "record_writer.h"
#include "scratch_dir.h"

namespace {

const std::string kItem = "data\\proto\\items\\00000001.PRO";
const std::string kOther = "data\\proto\\items\\00000002.PRO";
const std::string kSource = "waa\\all\\00000001.PRO";

// A record of the first format whose installer was followed by one of the
// second: the first lines keep their meaning, the later ones are read in
// the form their "version" line gives, and the two runs fold into one
// account of each file.
TEST(RecordReaderTest, AFirstFormatRecordCarriedOnInTheSecond) {
  ScratchDir game;
  game.enter();
  const std::string mod = print_of("mod");
  const std::string original = print_of("original");
  std::string text =
      crafted_record_text({1,
                           {run_line(1, "1"),
                            write_saved(1, kItem, "1", original, mod, kSource),
                            done_line(kItem, mod)}}) +
      crafted_record_text({2,
                           {run_line(2, "2"), answers_line("aryyyq"),
                            write_kept(2, kItem, print_of("mod 2"), kSource),
                            done_line(kItem, print_of("mod 2")),
                            write_new(2, kOther, mod, kSource)}});
  write_file("TOLMBack/record", text);
  forget_record();

  std::vector<int> versions;
  RecordScan scan = read_record(
      [&](const RecordEntry& entry) { versions.push_back(entry.version); });
  EXPECT_EQ(2, scan.version);
  EXPECT_EQ(0u, scan.damaged_lines);
  EXPECT_FALSE(scan.unknown_version);
  EXPECT_EQ(text.size(), scan.size);
  EXPECT_EQ((std::vector<int>{1, 1, 1, 2, 2, 2, 2, 2}), versions);

  std::unordered_map<std::string, FileRecord> files;
  read_file_records(files);
  ASSERT_EQ(2u, files.size());
  const FileRecord& item = files[path_key(kItem)];
  EXPECT_TRUE(item.known);
  EXPECT_EQ(Before::saved, item.before);
  EXPECT_EQ("1", item.before_run);
  EXPECT_EQ(original, fingerprint_text(item.before_print));
  EXPECT_TRUE(item.done_known);
  EXPECT_EQ(print_of("mod 2"), fingerprint_text(item.done));
  EXPECT_FALSE(item.unfinished);
  const FileRecord& other = files[path_key(kOther)];
  EXPECT_TRUE(other.unfinished);
  EXPECT_TRUE(other.writing_known);
  EXPECT_EQ(kSource, other.source);

  RunRecord last;
  ASSERT_TRUE(read_last_run(last));
  EXPECT_EQ("2", last.run);
  EXPECT_EQ("aryyyq", last.answers);
  EXPECT_TRUE(last.answers_kept);
}

// The last run of a first-format record kept no answers.
TEST(RecordReaderTest, AFirstFormatRunKeptNoAnswers) {
  ScratchDir game;
  game.enter();
  write_crafted_record(game.path(), {1, {run_line(1, "3")}});
  RunRecord last;
  ASSERT_TRUE(read_last_run(last));
  EXPECT_EQ("3", last.run);
  EXPECT_FALSE(last.answers_kept);
}

// Which lines are damage: a line that fails its fingerprint is damage
// unless a "torn" line follows it (its write failed); a last line cut off
// before its line break (a kill) is no damage but a torn end; a
// line of a form its version does not have is damage; lines after a later
// version are not read at all.
TEST(RecordReaderTest, EachDamageIsCountedOnce) {
  const std::string mod = print_of("mod");
  const std::string sound_run =
      record_line({"run", "1", "2026-01-02T03:04:05Z"});
  const std::string version2 = record_line({"version", "2"});
  std::string bad = record_line(write_new(2, kItem, mod, kSource));
  bad[bad.size() - 2] = bad[bad.size() - 2] == '0' ? '1' : '0';
  struct DamageCase {
    const char* what;
    std::string text;
    std::size_t valid;
    std::size_t damaged;
    bool unknown_version;
    bool ends_torn;
  };
  const DamageCase cases[] = {
      {"sound", version2 + sound_run, 2, 0, false, false},
      {"a whole last line that fails its fingerprint",
       version2 + sound_run + bad, 2, 1, false, false},
      {"a last line cut off", version2 + sound_run + "w\tdata", 2, 0, false,
       true},
      {"a failed write said by a torn line",
       version2 + bad + record_line(torn_line()) + sound_run, 3, 0, false,
       false},
      {"a bad line in the middle", version2 + bad + sound_run, 2, 1, false,
       false},
      {"a second-format line in a first-format record",
       record_line(run_line(2, "1")), 0, 1, false, false},
      {"a first-format line in a second-format record",
       version2 + record_line(run_line(1, "1")), 1, 1, false, false},
      {"an answers line in a first-format record",
       record_line(answers_line("a")), 0, 1, false, false},
      {"a run number that is no number",
       version2 + record_line({"run", "1x", "2026-01-02T03:04:05Z"}), 1, 1,
       false, false},
      {"a later version",
       version2 + sound_run + record_line({"version", "99"}) + "garbage\n", 3,
       0, true, false},
      {"a version that is no number", version2 + record_line({"version", "2a"}),
       2, 0, true, false},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    game.enter();
    write_file("TOLMBack/record", c.text);
    forget_record();
    RecordScan scan = read_record([](const RecordEntry&) {});
    EXPECT_TRUE(scan.exists);
    EXPECT_EQ(c.valid, scan.valid_lines);
    EXPECT_EQ(c.damaged, scan.damaged_lines);
    EXPECT_EQ(c.unknown_version, scan.unknown_version);
    EXPECT_EQ(c.ends_torn, scan.ends_torn);
    EXPECT_EQ(c.text.size(), scan.size);
  }
}

// A line that names a place outside the game folder is refused, by its
// number.
TEST(RecordReaderTest, APlaceOutsideTheGameFolderIsRefused) {
  const std::string mod = print_of("mod");
  const std::vector<RecordFields> refused[] = {
      {write_new(2, "..\\x", mod, kSource)},
      {write_new(2, kItem, mod, "C:\\x")},
      {folder_line("\\\\server\\share")},
      {write_saved(2, kItem, "..", mod, mod, kSource)},
  };
  for (const std::vector<RecordFields>& lines : refused) {
    SCOPED_TRACE(lines[0][1]);
    ScratchDir game;
    game.enter();
    std::vector<RecordFields> all = {run_line(2, "1")};
    all.insert(all.end(), lines.begin(), lines.end());
    write_crafted_record(game.path(), {2, all});
    RecordScan scan = read_record([](const RecordEntry&) {});
    EXPECT_EQ(3u, scan.refused_line);
  }
}

// A fingerprint field is exactly what the installer writes: anything near
// it that a number reader would take is no fingerprint.
TEST(RecordReaderTest, AFingerprintFieldIsSixteenLowerCaseDigits) {
  struct Case {
    const char* text;
    bool read;
    std::uint64_t print;
  } cases[] = {
      {"0123456789abcdef", true, 0x0123456789abcdefULL},
      {"ffffffffffffffff", true, ~0ULL},
      {"0000000000000000", true, 0},
      {"0123456789ABCDEF", false, 0},
      {"0123456789abcde", false, 0},
      {"0123456789abcdef0", false, 0},
      {"+123456789abcdef", false, 0},
      {"0x23456789abcdef", false, 0},
      {"0123456789abcde ", false, 0},
      {"-", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    std::uint64_t print = 7;
    EXPECT_EQ(c.read, parse_print(c.text, print)) << c.text;
    EXPECT_EQ(c.read ? c.print : 7u, print) << c.text;
  }
}

}  // namespace
