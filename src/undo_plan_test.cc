// The uninstall's decision for each file, on small crafted records and
// game folders: every kind of evidence the record and the files give, in
// the process, without a run of the installer.

#include "undo_plan.h"
#include "status.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform_helpers.h"
#include "record_writer.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The same file in two spellings: the record's, with backslashes, which the plans carry as their
// path, and below it the one with slashes, with which the test lays the file out. file_of() leads
// from the first to the second.
const std::string kItem = "data\\proto\\items\\00000001.PRO";
const std::string kItemFile = "data/proto/items/00000001.PRO";
const std::string kSource = "waa\\all\\00000001.PRO";
const std::string kSourceFile = "waa/all/00000001.PRO";
// The three contents must differ, since the plan tells the game's file, the installer's and a
// stranger's apart by fingerprint alone.
const std::string kOriginal = "the game's own item\r\n";
const std::string kMod = "the mod's item, longer than its cut copy\r\n";
// Has to stay a true beginning of kMod: a file counts as a cut write only when its source starts
// with what it holds.
const std::string kCut = "the mod's item";
// As long as a cut copy, but not the beginning of the source.
const std::string kNotBeginning = "the mod's ITEM";
// Neither the original nor the installer's, nor a beginning of the source, so no evidence in the
// record covers it.
const std::string kOther = "another mod's item\r\n";

// What a case lays out in the game folder besides its record.
enum class Saved { none, original, damaged };

// One row of the table: what is laid out in the game folder, then what the plan and the status
// must say of it. The rows fill it by position, so a new field belongs at the end with a default,
// or every row has to be changed.
struct FileCase {
  const char* what;
  std::string path;  // as the record spells it
  // The lines after the run line, which the test puts first itself. A write line without its done
  // line stands for a run killed during the copy.
  std::vector<RecordFields> lines;
  const char* now;  // what the file holds; nullptr: no file
  Saved saved = Saved::none;
  bool source_there = false;
  bool read_only = false;
  Act act;
  FileClass file_class;  // how the status counts it
  Reason why = Reason::none;
  bool unreadable = false;  // read by a player without the right to read it
};

// The file a record path names, below the game folder.
std::string file_of(const std::string& path) {
  // Only kItem needs another spelling; ddraw.ini lies in the game folder itself and has no
  // separator.
  return path == kItem ? kItemFile : path;
}

// The plan of the file the case is about.
const FilePlan* plan_of(const UndoPlan& plan, const std::string& path) {
  // The plan keeps ddraw.ini apart from the other files, and `ini` means something only when
  // has_ini is set. The result points into `plan` and lasts no longer than it.
  if (plan.has_ini && plan.ini.path == path)
    return &plan.ini;
  for (const FilePlan& file : plan.files) {
    if (file.path == path)
      return &file;
  }
  return nullptr;
}

// The rows are returned by value, but their `now` pointers lead to literals and to the constants
// above, which outlive them; a local string's c_str() would dangle here.
std::vector<FileCase> file_cases() {
  const std::string mod = print_of(kMod);
  const std::string original = print_of(kOriginal);
  // The line of a write over a file whose original was saved by run "1", so the plan looks for
  // that original in TOLMBack/1, where the test puts it.
  auto saved = [&](const std::string& path) {
    return write_saved(2, path, "1", original, mod, kSource);
  };
  // Neighbouring rows differ in one piece of evidence. With kMod on disk, a saved original gives
  // restore and a new file gives remove. With kCut and no done line, a source that is there proves
  // the cut and gives remove; without the source the same bytes are left as cut_unproven. An empty
  // file needs no source as proof. The read-only mark stops ddraw.ini, but not an item file, as
  // plan_file() asks for it on the ini alone.
  return {
      {"holds its original",
       kItem,
       {saved(kItem), done_line(kItem, mod)},
       kOriginal.c_str(),
       Saved::original,
       true,
       false,
       Act::none,
       FileClass::back_to_original},
      {"holds the installer's, original saved",
       kItem,
       {saved(kItem), done_line(kItem, mod)},
       kMod.c_str(),
       Saved::original,
       true,
       false,
       Act::restore,
       FileClass::as_installed},
      {"made by the installer",
       kItem,
       {write_new(2, kItem, mod, kSource), done_line(kItem, mod)},
       kMod.c_str(),
       Saved::none,
       true,
       false,
       Act::remove,
       FileClass::as_installed},
      {"made by the installer, gone since",
       kItem,
       {write_new(2, kItem, mod, kSource), done_line(kItem, mod)},
       nullptr,
       Saved::none,
       true,
       false,
       Act::none,
       FileClass::back_to_original},
      {"cut write, its source there",
       kItem,
       {write_new(2, kItem, mod, kSource)},
       kCut.c_str(),
       Saved::none,
       true,
       false,
       Act::remove,
       FileClass::cut_short},
      {"cut write, not the source's beginning",
       kItem,
       {write_new(2, kItem, mod, kSource)},
       kNotBeginning.c_str(),
       Saved::none,
       true,
       false,
       Act::left,
       FileClass::changed_since,
       Reason::changed_since},
      {"cut write, its source gone",
       kItem,
       {write_new(2, kItem, mod, kSource)},
       kCut.c_str(),
       Saved::none,
       false,
       false,
       Act::left,
       FileClass::changed_since,
       Reason::cut_unproven},
      {"left empty by a power cut, its source gone",
       kItem,
       {write_new(2, kItem, mod, kSource)},
       "",
       Saved::none,
       false,
       false,
       Act::remove,
       FileClass::cut_short},
      {"left empty by a power cut over a saved original, its source gone",
       kItem,
       {saved(kItem)},
       "",
       Saved::original,
       false,
       false,
       Act::restore,
       FileClass::cut_short},
      {"changed since",
       kItem,
       {write_new(2, kItem, mod, kSource), done_line(kItem, mod)},
       kOther.c_str(),
       Saved::none,
       true,
       false,
       Act::left,
       FileClass::changed_since,
       Reason::changed_since},
      {"changed since, its write finished and its source gone",
       kItem,
       {write_new(2, kItem, mod, kSource), done_line(kItem, mod)},
       kOther.c_str(),
       Saved::none,
       false,
       false,
       Act::left,
       FileClass::changed_since,
       Reason::changed_since},
      {"never written: the run was killed before",
       kItem,
       {write_new(2, kItem, mod, kSource)},
       nullptr,
       Saved::none,
       true,
       false,
       Act::none,
       FileClass::not_copied},
      {"its copy failed and left no file",
       kItem,
       {write_new(2, kItem, mod, kSource), done_line(kItem, "-")},
       nullptr,
       Saved::none,
       true,
       false,
       Act::none,
       FileClass::not_copied},
      {"its copy failed over the original",
       kItem,
       {saved(kItem), done_line(kItem, original)},
       kOriginal.c_str(),
       Saved::original,
       true,
       false,
       Act::none,
       FileClass::not_copied},
      {"saved original missing",
       kItem,
       {saved(kItem), done_line(kItem, mod)},
       kMod.c_str(),
       Saved::none,
       true,
       false,
       Act::left,
       FileClass::original_missing,
       Reason::original_missing},
      {"saved original damaged",
       kItem,
       {saved(kItem), done_line(kItem, mod)},
       kMod.c_str(),
       Saved::damaged,
       true,
       false,
       Act::left,
       FileClass::original_changed,
       Reason::original_damaged},
      {"named only by a line that cannot say what was there",
       kItem,
       {done_line(kItem, mod)},
       kMod.c_str(),
       Saved::none,
       true,
       false,
       Act::left,
       FileClass::damaged_line,
       Reason::line_damaged},
      {"cannot be read",
       kItem,
       {saved(kItem), done_line(kItem, mod)},
       kMod.c_str(),
       Saved::original,
       true,
       false,
       Act::left,
       FileClass::cannot_read,
       Reason::cannot_read,
       true},
      {"read-only item file holding the installer's",
       kItem,
       {saved(kItem), done_line(kItem, mod)},
       kMod.c_str(),
       Saved::original,
       true,
       true,
       Act::restore,
       FileClass::as_installed},
      {"ddraw.ini holding the installer's",
       "ddraw.ini",
       {saved("ddraw.ini"), done_line("ddraw.ini", mod)},
       kMod.c_str(),
       Saved::original,
       true,
       false,
       Act::restore,
       FileClass::as_installed},
      {"read-only ddraw.ini holding the installer's",
       "ddraw.ini",
       {saved("ddraw.ini"), done_line("ddraw.ini", mod)},
       kMod.c_str(),
       Saved::original,
       true,
       true,
       Act::left,
       FileClass::as_installed,
       Reason::read_only},
      {"read-only ddraw.ini made by the installer",
       "ddraw.ini",
       {write_new(2, "ddraw.ini", mod, kSource), done_line("ddraw.ini", mod)},
       kMod.c_str(),
       Saved::none,
       true,
       true,
       Act::left,
       FileClass::as_installed,
       Reason::read_only},
  };
}

TEST(UndoPlanTest, EachFileIsDecidedOnItsEvidence) {
  for (const FileCase& c : file_cases()) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so that no file or record of one is evidence in the next.
    ScratchDir game;
    game.enter();
    // No line of these records names the executable, so plan_exe() returns early and adds nothing
    // to the unreadable names counted below.
    write_file("Fallout2.exe", "MZ");
    fs::create_directories("data/proto/items");
    std::string file = file_of(c.path);
    // No file and an empty file are different evidence: nullptr can give none, while "" is a write
    // cut at its start and gives remove or restore.
    if (c.now != nullptr)
      write_file(file, c.now);
    // The source is whole whatever the target holds, so that a cut target can be compared with its
    // beginning. Otherwise the folder is missing too, and the plan finds the source absent.
    if (c.source_there) {
      fs::create_directories("waa/all");
      write_file(kSourceFile, kMod);
    }
    // Run "1" and the file's path make up the place, as in the record's line. No file here leads
    // to original_missing, other bytes to original_damaged.
    if (c.saved != Saved::none) {
      fs::path saved = fs::path("TOLMBack/1") / file;
      fs::create_directories(saved.parent_path());
      write_file(saved,
                 c.saved == Saved::original ? kOriginal : "not the original");
    }
    // The run line comes before the writes that belong to its run.
    std::vector<RecordFields> lines = {run_line(2, "1")};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    write_crafted_record(game.path(), {2, lines});
    // Marked last, since a read-only file could not be written any more.
    if (c.read_only)
      mark_read_only(file);
    UndoPlan plan;
    std::string damage;
    // Starts as a value that the assertion below refuses, so a reading that never ran cannot pass.
    RecordReading reading = RecordReading::empty;
    // Wrapped so that the same reading can run directly or be handed to read_without_right_to().
    auto read_plan = [&] { reading = read_undo_plan(plan, damage); };
    if (!c.unreadable)
      read_plan();
    else if (!read_without_right_to(file, read_plan))
      continue;  // no player here lacks the right to read what we wrote
    // A failed ASSERT ends the whole test, not just this case: without a plan there is nothing to
    // compare. The EXPECTs below let the remaining cases run.
    ASSERT_EQ(RecordReading::readable, reading) << damage;
    const FilePlan* decided = plan_of(plan, c.path);
    ASSERT_NE(nullptr, decided);
    // Compared as numbers, so a failure shows the place in Act: 1 is restore, 4 is left.
    EXPECT_EQ(static_cast<int>(c.act), static_cast<int>(decided->act));
    EXPECT_EQ(reason_text(c.why), reason_text(decided->why));
    // The status classifies the same plan but may say more than the act: a read-only ddraw.ini
    // with the installer's bytes is left, yet still counts as installed.
    EXPECT_EQ(file_class_name(c.file_class),
              file_class_name(classify_file(*decided)));
    // Checked both ways: a single name in this list keeps the uninstall from changing anything, so
    // a readable file must not put one there.
    EXPECT_EQ(c.unreadable, !plan.unreadable.empty());
  }
}

// Many files, read for the plan some at the same time as others: each is
// decided on its own file's evidence.
TEST(UndoPlanTest, ManyFilesAreEachDecidedOnTheirOwnEvidence) {
  ScratchDir game;
  game.enter();
  write_file("Fallout2.exe", "MZ");
  fs::create_directories("data/proto/items");
  const std::string mod = print_of(kMod);
  // A file that only a done line names, which the plan does not read,
  // first of all in the order of the paths.
  const std::string named_only = "data\\proto\\aaa.PRO";
  // The unread file shifts the reads against the plans: plan 0 has no read, and read 0 belongs to
  // plan 1. If read_files() lost that mapping, files would be judged by a neighbour's contents.
  std::vector<RecordFields> lines = {run_line(2, "1"),
                                     done_line(named_only, mod)};
  auto path_of = [](int i) {
    // Without leading zeros the plan's order is that of text: 10.PRO comes before 2.PRO. So `i` is
    // no index into plan.files, and the checks look up each path.
    return "data\\proto\\items\\" + std::to_string(i) + ".PRO";
  };
  for (int i = 0; i < 120; ++i) {
    // Each write has its done line, so the missing source does not matter: a foreign file is
    // changed_since, not cut_unproven.
    lines.push_back(write_new(2, path_of(i), mod, kSource));
    lines.push_back(done_line(path_of(i), mod));
    std::string file = "data/proto/items/" + std::to_string(i) + ".PRO";
    // Three states in turn: the installer's bytes, foreign bytes, no file. Neighbours always
    // differ, so contents given to the wrong plan change its decision.
    if (i % 3 == 0)
      write_file(file, kMod);
    else if (i % 3 == 1)
      write_file(file, kOther);
  }
  write_crafted_record(game.path(), {2, lines});
  UndoPlan plan;
  std::string damage;
  ASSERT_EQ(RecordReading::readable, read_undo_plan(plan, damage)) << damage;
  // The 120 items and the file that only a done line names; it has a plan too, though its contents
  // are not read.
  ASSERT_EQ(121u, plan.files.size());
  EXPECT_EQ(named_only, plan.files.front().path);
  for (int i = 0; i < 120; ++i) {
    SCOPED_TRACE(i);
    const FilePlan* decided = plan_of(plan, path_of(i));
    ASSERT_NE(nullptr, decided);
    // In the order of the states written above: i = 4 leaves 1, a foreign file, which is left.
    const Act act[] = {Act::remove, Act::left, Act::none};
    EXPECT_EQ(static_cast<int>(act[i % 3]), static_cast<int>(decided->act));
    EXPECT_EQ(reason_text(i % 3 == 1 ? Reason::changed_since : Reason::none),
              reason_text(decided->why));
  }
  EXPECT_TRUE(plan.unreadable.empty());
}

// Fallout2.exe by its bytes now and its mark, against the record of the
// patch: the original's bytes at offset 2 and 3 were "AB".
TEST(UndoPlanTest, TheGameExecutableIsDecidedOnItsBytesAndMark) {
  // Stands only in the record, as a fingerprint; no copy of the executable is saved, so the plan
  // must prove the original from the patched file and the two recorded bytes.
  const std::string kExeOriginal = "MZAB the rest of the game";
  struct ExeCase {
    const char* what;
    const char* now;  // nullptr: no Fallout2.exe
    bool read_only;
    bool missing;
    Act act;
    Reason why;
  };
  // The plan writes 41 and 42 (hex for "AB") over offsets 2 and 3 and compares fingerprints.
  // "MZA\x90..." becomes "MZAB..." and matches, so a half-done patch can be restored; "MZ another
  // game" becomes "MZABnother game", which does not match, so it was replaced.
  const ExeCase cases[] = {
      {"as it was", "MZAB the rest of the game", false, false, Act::none, {}},
      {"patched",
       "MZ\x90\x90 the rest of the game",
       false,
       false,
       Act::restore,
       {}},
      {"patched in part",
       "MZA\x90 the rest of the game",
       false,
       false,
       Act::restore,
       {}},
      {"patched and read-only", "MZ\x90\x90 the rest of the game", true, false,
       Act::left, Reason::read_only},
      {"replaced since", "MZ another game", false, false, Act::left,
       Reason::replaced_since},
      {"gone", nullptr, false, true, Act::none, {}},
  };
  for (const ExeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    game.enter();
    if (c.now != nullptr)
      write_file("Fallout2.exe", c.now);
    write_crafted_record(game.path(),
                         {2,
                          {run_line(2, "1"), exe_line(2, print_of(kExeOriginal),
                                                      "-", {"2=41", "3=42"})}});
    if (c.read_only)
      mark_read_only("Fallout2.exe");
    UndoPlan plan;
    std::string damage;
    ASSERT_EQ(RecordReading::readable, read_undo_plan(plan, damage)) << damage;
    // Comes from the record alone, so it holds for the missing executable too.
    EXPECT_TRUE(plan.exe.known);
    EXPECT_EQ(c.missing, plan.exe.missing);
    // For a missing file plan_exe() returns before it decides an act.
    if (c.missing)
      continue;
    EXPECT_EQ(static_cast<int>(c.act), static_cast<int>(plan.exe.act));
    // For a patched file plan_exe() sets read_only as the reason even when the act is restore, so
    // the reason counts only where the file is left.
    if (c.act == Act::left)
      EXPECT_EQ(reason_text(c.why), reason_text(plan.exe.why));
  }
}

// How the record as a whole reads, before any file is looked at: a record
// damaged anywhere is damaged, also where its lines cannot tell their
// version, or where the lock says more was written than there is.
TEST(UndoPlanTest, TheRecordAsAWholeReads) {
  struct ReadingCase {
    const char* what;
    std::string text;
    bool saved_file;  // TOLMBack holds a saved original
    RecordReading reading;
    // The length the lock keeps (none when empty).
    std::string lock = {};
  };
  const std::string sound = crafted_record_text(
      {2, {run_line(2, "1"), write_new(2, kItem, print_of(kMod), kSource)}});
  std::string torn_first = sound;
  // Changes the byte whatever it was, and keeps the length, so only the line's content can give
  // the damage away.
  torn_first[20] = torn_first[20] == 'x' ? 'y' : 'x';
  std::string torn_run = sound;
  // Also the place where a later case cuts the record short of the length in the lock.
  std::size_t run_at = sound.find("run");
  torn_run[run_at + 1] = 'x';
  // The lock's text for a whole write of `sound`: its length in decimal and a line break.
  const std::string size = std::to_string(sound.size()) + "\n";
  // The same text can read differently by what lies beside it: an empty record is empty alone, but
  // damaged when the lock keeps a length or an original is saved. Two cases are each four bytes
  // longer than the lock says: sound lines with a torn tail are readable, as a killed write leaves
  // them, while a run of "z" has lost the lines once written whole.
  const ReadingCase cases[] = {
      {"sound", sound, false, RecordReading::readable, size},
      {"a line damaged in the middle",
       sound.substr(0, sound.size() - 3) + "x\n" +
           crafted_record_text({1, {done_line(kItem, print_of(kMod))}}),
       false, RecordReading::damaged},
      {"the first line damaged", torn_first, false, RecordReading::damaged},
      {"the run line damaged", torn_run, false, RecordReading::damaged},
      {"overwritten with lines of no installer", "garbage\nmore garbage\n",
       false, RecordReading::damaged},
      {"emptied after a whole write", "", false, RecordReading::damaged, size},
      {"overwritten after a whole write, no line break",
       std::string(sound.size() + 4, 'z'), false, RecordReading::damaged, size},
      {"cut shorter than its last whole write", sound.substr(0, run_at), false,
       RecordReading::damaged, size},
      {"a last line cut off by a kill", sound + "0123", false,
       RecordReading::readable, size},
      {"a later version", crafted_record_text({99, {run_line(2, "1")}}), false,
       RecordReading::unknown_version},
      {"no line, nothing saved", "", false, RecordReading::empty},
      {"a first line cut off by a kill, nothing saved", sound.substr(0, 10),
       false, RecordReading::empty},
      {"no line, an original saved", "", true, RecordReading::damaged},
      {"only a line that no installer writes",
       crafted_record_text({1, {{"zz", "x"}}}), false, RecordReading::damaged},
      {"a place outside the game folder",
       crafted_record_text(
           {2, {run_line(2, "1"), write_new(2, "..\\x", "-", kSource)}}),
       false, RecordReading::damaged},
  };
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    game.enter();
    write_file("Fallout2.exe", "MZ");
    fs::create_directories("TOLMBack");
    write_file("TOLMBack/record", c.text);
    // An empty text means no lock file at all, not an empty one.
    if (!c.lock.empty())
      write_file("TOLMBack/lock", c.lock);
    if (c.saved_file) {
      fs::create_directories("TOLMBack/1");
      write_file("TOLMBack/1/ddraw.ini", "x");
    }
    // After the last file is laid out and before the reading: the record was written directly
    // here, and the cases share one process.
    forget_record();
    UndoPlan plan;
    std::string damage;
    EXPECT_EQ(static_cast<int>(c.reading),
              static_cast<int>(read_undo_plan(plan, damage)));
  }
}

}  // namespace
