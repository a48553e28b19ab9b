// The tests' writer of crafted undo records: every kind of line, in each
// version's form, reads back through the installer's one reader as a
// sound line of the kind written, so that a test that crafts a record
// tests what the installer does with what the record says, not a line it
// would ignore as torn.

#include "record_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_format.h"
#include "record_reader.h"
#include "scratch_dir.h"

namespace {

struct WrittenLine {
  RecordFields fields;
  LineKind kind;
};

// Every kind of line `version` has, with the paths an install writes.
std::vector<WrittenLine> every_kind(int version) {
  const std::string item = "data\\proto\\items\\00000001.PRO";
  const std::string source = "waa\\all\\00000001.PRO";
  const std::string print = print_of("mod bytes\r\n");
  std::vector<WrittenLine> lines = {
      {run_line(version, "1"), LineKind::run},
      {folder_line("data\\proto\\items"), LineKind::folder},
      {write_new(version, item, print, source), LineKind::write},
      {done_line(item, print), LineKind::done},
      {write_kept(version, item, print, source), LineKind::write},
      {write_saved(version, "data\\proto\\items\\00000016.PRO", "1",
                   print_of("another mod's\r\n"), print, source),
       LineKind::write},
      {done_line("data\\proto\\items\\00000016.PRO", "-"), LineKind::done},
      {not_run_line("XCOPY waa\\all data\\proto\\items /Y"), LineKind::not_run},
      {backup_begun_line(), LineKind::backup_begun},
      {backup_made_line(print_of("MZ")), LineKind::backup_made},
      {backup_not_made_line(), LineKind::backup_not_made},
      {exe_line(version, print_of("MZ"), "1798210124161160842",
                {"68fd2=90", "68fe6=90"}),
       LineKind::exe},
      {temp_line("TEMP"), LineKind::temp_begun},
      {temp_gone_line("TEMP"), LineKind::temp_gone},
  };
  if (version >= 2) {
    lines.push_back({answers_line("ary"), LineKind::answers});
    lines.push_back({write_link("data\\proto\\items\\00000017.PRO", "1",
                                "/elsewhere/other.pro", "-", source),
                     LineKind::write});
    lines.push_back({torn_line(), LineKind::torn});
  }
  return lines;
}

TEST(RecordWriterTest, EveryKindReadsBackAsASoundLineOfItsVersion) {
  for (int version : {1, 2}) {
    SCOPED_TRACE("version " + std::to_string(version));
    ScratchDir game;
    game.enter();
    CraftedRecord record{version, {}};
    std::vector<LineKind> written;
    for (const WrittenLine& line : every_kind(version)) {
      record.lines.push_back(line.fields);
      written.push_back(line.kind);
    }
    write_crafted_record(game.path(), record);
    std::string text = read_file(game.path() / "TOLMBack/record");
    EXPECT_EQ(version >= 2, text.find("version") != std::string::npos);
    std::vector<LineKind> read;
    RecordScan scan = read_record(
        [&](const RecordEntry& entry) { read.push_back(entry.kind); });
    EXPECT_TRUE(scan.exists);
    EXPECT_FALSE(scan.unknown_version);
    EXPECT_EQ(0u, scan.damaged_lines);
    EXPECT_EQ(version, scan.version);
    EXPECT_EQ(written.size() + (version >= 2 ? 1 : 0), scan.valid_lines);
    EXPECT_EQ(written, read);
    EXPECT_EQ(text.size(), scan.size);
  }
}

// A version later than this installer's: its "version" line is sound, and
// nothing after it is taken for a line of a version it knows.
TEST(RecordWriterTest, ALaterVersionIsNotRead) {
  ScratchDir game;
  game.enter();
  CraftedRecord record{kRecordVersion + 1,
                       {run_line(2, "1"), folder_line("data")}};
  write_crafted_record(game.path(), record);
  int read = 0;
  RecordScan scan = read_record([&](const RecordEntry&) { ++read; });
  EXPECT_TRUE(scan.unknown_version);
  EXPECT_EQ(0, read);
}

// Fields with the bytes the record escapes come back as they were.
TEST(RecordWriterTest, EscapedFieldsComeBackWhole) {
  ScratchDir game;
  game.enter();
  const std::string odd = "ar\tb%25\r\nc";
  write_crafted_record(game.path(), {2, {run_line(2, "1"), answers_line(odd)}});
  std::vector<std::string> texts;
  read_record([&](const RecordEntry& entry) {
    if (entry.kind == LineKind::answers)
      texts.emplace_back(entry.text);
  });
  EXPECT_EQ(std::vector<std::string>{odd}, texts);
}

}  // namespace
