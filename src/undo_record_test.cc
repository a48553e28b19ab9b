#include "undo_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "at_once.h"
#include "copy_plan.h"
#include "file_copy.h"
#include "file_look.h"
#include "file_move.h"
#include "file_names.h"
#include "file_read.h"
#include "file_remove.h"
#include "file_sync.h"
#include "file_times.h"
#include "file_write.h"
#include "fingerprint.h"
#include "new_file.h"
#include "paths.h"
#include "platform_helpers.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

using Fields = std::vector<std::string>;

// The lines the reader understood, each shown as its fields were written.
Fields read_all() {
  Fields all;
  read_record([&](const RecordEntry& entry) {
    switch (entry.kind) {
      case LineKind::run:
        all.push_back("run|" + std::string(entry.run));
        break;
      case LineKind::write:
        all.push_back("w|" + std::string(entry.path) + "|" +
                      (entry.before == Before::absent ? "new" : "kept"));
        break;
      case LineKind::done:
        all.push_back("d|" + std::string(entry.path) + "|" +
                      (entry.has_print ? fingerprint_text(entry.print) : "-"));
        break;
      default:
        all.push_back("?");
    }
  });
  return all;
}

TEST(UndoRecordTest, FieldsComeBackAsWrittenWhateverTheyHold) {
  const Fields cases[] = {
      {"w", "data\\proto\\items\\00000001.PRO", "new"},
      {"t", "a\tname with a tab", "and\na line break\r", "100% sure"},
      {"f", ""},
      {"x", "%09 is no tab", "%"},
  };
  for (const Fields& fields : cases) {
    std::string line = record_line(fields);
    ASSERT_EQ('\n', line.back());
    EXPECT_EQ(std::string::npos, line.substr(0, line.size() - 1).find('\n'));
    Fields back;
    EXPECT_TRUE(parse_record_line(line.substr(0, line.size() - 1), back));
    EXPECT_EQ(fields, back);
  }
}

TEST(UndoRecordTest, DamagedLinesAreRefused) {
  std::string line = record_line({"w", "data\\proto\\items\\1.PRO", "new"});
  line.pop_back();
  Fields back;
  for (size_t i = 0; i < line.size(); ++i) {
    std::string damaged = line;
    damaged[i] = damaged[i] == 'x' ? 'y' : 'x';
    EXPECT_FALSE(parse_record_line(damaged, back)) << "byte " << i;
  }
  for (size_t cut = 0; cut < line.size(); ++cut)
    EXPECT_FALSE(parse_record_line(line.substr(0, cut), back)) << cut;
  EXPECT_FALSE(parse_record_line("", back));
}

// The record as a kill or a power cut may leave it: a last line torn, a
// damaged line, and lines appended after a torn one.
TEST(UndoRecordTest, ReadingSkipsTornAndDamagedLines) {
  ScratchDir game;
  game.enter();
  forget_record();
  EXPECT_FALSE(read_record([](const RecordEntry&) {}).exists);

  std::string first = record_line({"run", "1"});
  std::string second = record_line({"w", "a.PRO", "new"});
  std::string third = record_line({"d", "a.PRO", "-"});
  std::string damaged = second;
  damaged[3] = damaged[3] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string record;
    Fields read;
  } cases[] = {
      {"whole", first + second + third, {"run|1", "w|a.PRO|new", "d|a.PRO|-"}},
      {"last line torn",
       first + second + third.substr(0, 10),
       {"run|1", "w|a.PRO|new"}},
      {"last line whole but for its line break",
       first + second + third.substr(0, third.size() - 1),
       {"run|1", "w|a.PRO|new"}},
      {"a damaged line in the middle",
       first + damaged + third,
       {"run|1", "d|a.PRO|-"}},
      {"a torn line, then a run that began on a line of its own",
       first + second.substr(0, 12) + "\n" + third,
       {"run|1", "d|a.PRO|-"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    write_file("TOLMBack/record", c.record);
    // Written here, not by the installer: its copy in memory is not this.
    forget_record();
    EXPECT_EQ(c.read, read_all()) << c.name;
  }
}

// The record as lines of fields, each with its check, after a version line.
std::string record_of(int version, const std::vector<Fields>& lines) {
  std::string text =
      version > 1 ? record_line({"version", std::to_string(version)}) : "";
  for (const Fields& fields : lines)
    text += record_line(fields);
  return text;
}

// A sound line that names a place outside the game folder is damage,
// whoever wrote it: it is never handed on, and the first one is named.
TEST(UndoRecordTest, LinesNamingPlacesOutsideTheGameFolderAreRefused) {
  const std::string print = fingerprint_text(fingerprint_bytes("x"));
  struct Case {
    const char* name;
    int version;
    Fields line;
    std::string refused;  // empty: the line is sound
  } cases[] = {
      {"a temporary file by absolute path",
       2,
       {"t", "/elsewhere/diary.txt"},
       "\\elsewhere\\diary.txt"},
      {"a temporary file above", 2, {"t", "..\\outside\\x"}, "..\\outside\\x"},
      {"a temporary file above, written with slashes",
       2,
       {"t", "../outside/x"},
       "..\\outside\\x"},
      {"a new file above",
       2,
       {"w", "..\\outside\\x", "new", print, "waa\\1"},
       "..\\outside\\x"},
      {"a new file above, version 1",
       1,
       {"w", "..\\outside\\x", "new"},
       "..\\outside\\x"},
      {"a file by drive", 2, {"w", "C:\\x", "new", print, "waa\\1"}, "C:\\x"},
      {"a file on a share",
       2,
       {"d", "\\\\server\\share\\x", print},
       "\\\\server\\share\\x"},
      {"a folder above", 2, {"f", "..\\outside\\dir"}, "..\\outside\\dir"},
      {"a source above",
       2,
       {"w", "data\\x", "new", print, "..\\outside\\x"},
       "..\\outside\\x"},
      {"a saved original above",
       2,
       {"w", "data\\..\\..\\x", "saved", "1", print, print, "waa\\1"},
       "data\\..\\..\\x"},
      {"a device name", 2, {"d", "data\\NUL", print}, "data\\NUL"},
      {"a run folder above",
       2,
       {"w", "data\\x", "saved", "..\\..", print, print, "waa\\x"},
       "..\\.."},
      {"a run that is no number",
       2,
       {"w", "data\\x", "link", "1x", "target", print, "waa\\x"},
       "1x"},
      {"a sound write",
       2,
       {"w", "data\\proto\\items\\1.PRO", "saved", "2", print, print,
        "waa\\all\\1.PRO"},
       ""},
      {"a temporary file beside ddraw.ini", 2, {"t", "TEMP"}, ""},
  };
  ScratchDir game;
  game.enter();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fields run = {"run", "1", "2026-12-24T12:38:25Z"};
    if (c.version < 2)
      run.pop_back();
    write_file("TOLMBack/record",
               record_of(c.version, {run}) + record_line(c.line));
    forget_record();
    std::size_t handed = 0;
    RecordScan scan = read_record([&](const RecordEntry&) { ++handed; });
    EXPECT_EQ(c.refused, scan.refused_name);
    EXPECT_EQ(c.refused.empty() ? 0u
              : c.version > 1   ? 3u
                                : 2u,
              scan.refused_line);
    EXPECT_EQ(c.refused.empty() ? 2u : 1u, handed);
  }
}

// Fields that say what no installer writes are damage, not a number read as
// far as it goes.
TEST(UndoRecordTest, NumbersAreReadWholeOrNotAtAll) {
  const std::string print = fingerprint_text(fingerprint_bytes("x"));
  const Fields cases[] = {
      {"x", print, "-", "zz=1"},
      {"x", print, "-", "68fd2=104"},
      {"x", print, "-", "68fd2=4", "68fd2=5"},
      {"x", print, "12abc", "68fd2=4"},
  };
  ScratchDir game;
  game.enter();
  for (const Fields& line : cases) {
    SCOPED_TRACE(line[3]);
    write_file("TOLMBack/record", record_of(2, {line}));
    forget_record();
    RecordScan scan = read_record([](const RecordEntry&) {});
    EXPECT_EQ(1u, scan.damaged_lines);
  }
  write_file("TOLMBack/record",
             record_of(2, {{"x", print, "1700000000123456789", "68fd2=4",
                            "69004=5"}}));
  forget_record();
  ExeRecord exe = read_exe_record();
  ASSERT_TRUE(exe.known);
  EXPECT_EQ(1700000000123456789, exe.time_ns);
  ASSERT_EQ(2u, exe.bytes.size());
  EXPECT_EQ(0x69004u, exe.bytes[1].first);
  EXPECT_EQ(5, exe.bytes[1].second);
}

// A temporary file is the installer's only when it holds what the
// installer wrote there: nothing yet, or the rewrite the record names.
TEST(UndoRecordTest, ATemporaryFileIsTheInstallersOnlyWithItsContents) {
  const std::string rewrite = "[Main]\r\n;This line added by TOLM!\r\n";
  const std::string print = fingerprint_text(fingerprint_bytes(rewrite));
  ScratchDir game;
  game.enter();
  write_file("TOLMBack/record",
             record_of(2, {{"run", "1", "2026-12-24T12:38:25Z"},
                           {"t", "TEMP"},
                           {"w", "ddraw.ini", "saved", "1", print, print, ""},
                           {"t", "sfall\\TEMP"}}));
  forget_record();
  std::vector<TempRecord> temps = read_temp_records();
  ASSERT_EQ(2u, temps.size());
  EXPECT_TRUE(temps[0].has_print);
  EXPECT_FALSE(temps[1].has_print);
  struct Case {
    const char* name;
    std::string bytes;
    bool ours;
  } cases[] = {
      {"the whole rewrite", rewrite, true},
      {"nothing yet", "", true},
      {"part of the rewrite", rewrite.substr(0, 5), false},
      {"the player's notes", "notes", false},
  };
  for (const Case& c : cases) {
    write_file("TEMP", c.bytes);
    EXPECT_EQ(c.ours, holds_installers_temp(temps[0], "TEMP")) << c.name;
  }
}

// Two copy lines that spell one target in different letter case write one
// file, as the game folder's file system sees it: the record folds them
// into one, whose original is what the first line found (here: nothing),
// so that the uninstall removes the file and lets go of TOLMBack. Letters
// beyond ASCII fold on Windows only, as its file system folds them.
TEST(UndoRecordTest, OneTargetSpelledInTwoLetterCasesIsOneFile) {
  struct {
    const char* name;
    std::string first;
    std::string second;
    bool one_file;
  } cases[] = {
      {"ASCII letters", "data\\proto\\items\\00000001.PRO",
       "DATA\\Proto\\ITEMS\\00000001.pro", true},
      {"letters beyond ASCII", "data\\sound\\Gr\u00e4ser.ACM",
       "data\\sound\\GR\u00c4SER.acm", names_fold_beyond_ascii()},
      {"accented capitals", "data\\\u00c9t\u00e9\\\u00f1.PRO",
       "data\\\u00e9T\u00c9\\\u00d1.pro", names_fold_beyond_ascii()},
      {"different names", "data\\proto\\items\\00000001.PRO",
       "data\\proto\\items\\00000002.PRO", false},
  };
  ScratchDir game;
  game.enter();
  const std::string first_print = fingerprint_text(fingerprint_bytes("one"));
  const std::string second_print = fingerprint_text(fingerprint_bytes("two"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.one_file, path_key(c.first) == path_key(c.second));
    // The letters beyond ASCII came through as letters, not as "?".
    if (c.name == std::string_view("letters beyond ASCII") ||
        c.name == std::string_view("accented capitals"))
      EXPECT_NE(fold_case(c.first), fold_case(c.second));
    write_file(
        "TOLMBack/record",
        record_line({"version", std::to_string(kRecordVersion)}) +
            record_line({"run", "1", "2026-12-24T12:38:25Z"}) +
            record_line({"w", c.first, "new", first_print, "waa\\1"}) +
            record_line({"d", c.first, first_print}) +
            record_line({"w", c.second, "kept", second_print, "waa\\2"}) +
            record_line({"d", c.second, second_print}));
    forget_record();
    std::unordered_map<std::string, FileRecord> files;
    read_file_records(files);
    ASSERT_EQ(c.one_file ? 1u : 2u, files.size());
    const FileRecord& first = files.begin()->second;
    if (c.one_file) {
      EXPECT_TRUE(first.known);
      EXPECT_EQ(Before::absent, first.before);
      EXPECT_TRUE(first.done_known);
      EXPECT_EQ(fingerprint_bytes("two"), first.done);
    }
    // Looked up alone, each spelling finds what the whole reading folded.
    for (const std::string* path : {&c.first, &c.second}) {
      FileRecord alone;
      ASSERT_TRUE(read_file_record(*path, alone));
      const FileRecord& whole = files.at(path_key(*path));
      EXPECT_EQ(whole.path, alone.path);
      EXPECT_EQ(whole.before, alone.before);
      EXPECT_EQ(whole.writing, alone.writing);
      EXPECT_EQ(whole.done, alone.done);
      EXPECT_EQ(whole.source, alone.source);
    }
  }
}

// The look-up of one file's lines, against the reading of the whole record,
// over more files than its table first has room for, with lines appended
// after the record was read and a file written by more than one run.
TEST(UndoRecordTest, OneFileLookedUpFindsWhatTheWholeRecordSays) {
  ScratchDir game;
  game.enter();
  auto print = [](int i) {
    return fingerprint_text(fingerprint_bytes(std::to_string(i)));
  };
  auto path = [](int i) {
    return "data\\proto\\items\\" + std::to_string(i) + ".PRO";
  };
  std::string text = record_line({"version", std::to_string(kRecordVersion)}) +
                     record_line({"run", "1", "2026-12-24T12:38:25Z"});
  for (int i = 0; i < 100; ++i) {
    text += record_line({"w", path(i), "new", print(i), "waa\\" + path(i)});
    text += record_line({"d", path(i), print(i)});
  }
  write_file("TOLMBack/record", text);
  forget_record();
  FileRecord none;
  EXPECT_FALSE(read_file_record(path(1000), none));
  // A second run writes every third file again, over its own file.
  std::string appended = record_line({"run", "2", "2026-12-25T12:38:25Z"});
  for (int i = 0; i < 300; i += 3) {
    appended += record_line({"w", path(i), "kept", print(i + 1), "other"});
    if (i % 2 == 0)
      appended += record_line({"d", path(i), print(i + 1)});
  }
  append_file("TOLMBack/record", appended);
  record_appended(appended, true);
  std::unordered_map<std::string, FileRecord> files;
  read_file_records(files);
  ASSERT_EQ(166u, files.size());
  for (const auto& [key, whole] : files) {
    SCOPED_TRACE(whole.path);
    FileRecord alone;
    ASSERT_TRUE(read_file_record(whole.path, alone));
    EXPECT_EQ(whole.path, alone.path);
    EXPECT_EQ(whole.known, alone.known);
    EXPECT_EQ(whole.unfinished, alone.unfinished);
    EXPECT_EQ(whole.before, alone.before);
    EXPECT_EQ(whole.writing, alone.writing);
    EXPECT_EQ(whole.source, alone.source);
    EXPECT_EQ(whole.done_known, alone.done_known);
    EXPECT_EQ(whole.done, alone.done);
  }
  FileRecord twice;
  ASSERT_TRUE(read_file_record(path(6), twice));
  EXPECT_FALSE(twice.unfinished);
  EXPECT_EQ(fingerprint_bytes("7"), twice.done);
  FileRecord cut;
  ASSERT_TRUE(read_file_record(path(3), cut));
  EXPECT_TRUE(cut.unfinished);
  EXPECT_EQ("other", cut.source);
}

TEST(FingerprintTest, TellsContentsApartAndOnlyOfFiles) {
  ScratchDir game;
  game.enter();
  write_file("a", "the same bytes");
  write_file("b", "the same bytes");
  write_file("c", "the same byteS");
  write_file("empty", "");
  fs::create_directory("folder");
  std::uint64_t a = 0, b = 0, c = 0, empty = 0, none = 0;
  ASSERT_TRUE(fingerprint_file("a", a));
  ASSERT_TRUE(fingerprint_file("b", b));
  ASSERT_TRUE(fingerprint_file("c", c));
  ASSERT_TRUE(fingerprint_file("empty", empty));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(fingerprint_bytes(""), empty);
  EXPECT_EQ(fingerprint_bytes("the same bytes"), a);
  EXPECT_FALSE(fingerprint_file("missing", none));
  EXPECT_FALSE(fingerprint_file("folder", none));
  // With bytes written over it, as a patch would; edits past the end are
  // left out.
  std::uint64_t edited = 0;
  ASSERT_TRUE(fingerprint_file_with("c", {{13, 's'}, {99, 'x'}}, edited));
  EXPECT_EQ(a, edited);
  EXPECT_EQ("00000000000000ff", fingerprint_text(0xff));
}

TEST(CopyPlanTest, ListsWhatXcopyWillWrite) {
  ScratchDir game;
  game.enter();
  write_file("waa/armor/00000001.PRO", "a");
  write_file("waa/armor/00000017.PRO", "b");
  write_file("waa/armor/sub/00000099.PRO", "not copied: a subfolder's");
  write_file("waa/anims/00000143.PRO", "c");

  CopyPlan plan;
  ASSERT_TRUE(plan_copy(
      "XCOPY waa\\armor\\*.* data\\proto\\items /K /I /Q /R /Y", plan));
  EXPECT_EQ("data\\proto\\items", plan.destination);
  EXPECT_EQ(
      (std::vector<std::string>{"data", "data\\proto", "data\\proto\\items"}),
      plan.new_folders);
  std::vector<std::string> names = plan.names;
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"00000001.PRO", "00000017.PRO"}), names);
  EXPECT_EQ("data\\proto\\items\\00000001.PRO",
            target_path(plan, "00000001.PRO"));

  // Only the folders still missing are new.
  write_file("data/proto/other", "x");
  ASSERT_TRUE(plan_copy(
      "XCOPY waa\\anims\\00000143.PRO data\\proto\\items /K /I /Q /R /Y",
      plan));
  EXPECT_EQ((std::vector<std::string>{"data\\proto\\items"}), plan.new_folders);
  EXPECT_EQ((std::vector<std::string>{"00000143.PRO"}), plan.names);

  // A missing or empty source writes nothing.
  ASSERT_TRUE(plan_copy(
      "XCOPY waa\\smgs\\*.* data\\proto\\items /K /I /Q /R /Y", plan));
  EXPECT_TRUE(plan.names.empty());
  EXPECT_TRUE(plan.new_folders.empty());

  // Lines that copy into no folder, and other commands, are no copy plans.
  EXPECT_FALSE(plan_copy("XCOPY Fallout2.exe TOLMBack.exe /K /Q /R /Y", plan));
  EXPECT_FALSE(plan_copy("RD /S /Q waa", plan));
  EXPECT_FALSE(plan_copy("cls", plan));
}

}  // namespace
