/*
 * Checks the rewrites of ddraw.ini by comparing whole outputs, mostly from tables of cases.
 * add_sfall_crc runs on real files in a scratch folder, rewrite_sfall_lines and strip_sfall_lines
 * run on string streams, and holds_sfall_rewrite judges a TEMP beside a ddraw.ini. add_sfall_crc
 * reads its answers from the shared InstallState, so a test sets them before the call and the
 * fixture resets them around each test. File names are relative, so the scratch folder is entered
 * before anything is written.
 */
#include "sfall_ini.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "captured_output.h"
#include "ddraw_reference.h"
#include "install_state.h"
#include "platform_helpers.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Holds the line end too, so the output for two [Main] lines is simply this text twice.
constexpr char kDravek[] = "DDRAW.INI modded for Dravek's executable CRC...\n";
constexpr char kMegamod[] =
    "DDRAW.INI modded for the Megamod's executable CRC...\n";

// The block written below a [Main] line.
std::string block(const std::string& eol, const std::string& entry) {
  // Four lines: a blank, the marker, the entry and a blank. The first `eol` makes an empty line
  // only because the text before the block already ends in a line break.
  return eol + ";This line added by TOLM!" + eol + entry + eol + eol;
}
const std::string kRpLf = block("\n", "ExtraCRC=0xe75aa121");
const std::string kRpCrlf = block("\r\n", "ExtraCRC=0xe75aa121");
const std::string kMegaLf = block("\n", "ExtraCRC=0xeb26b9d7");
const std::string kMegaCrlf = block("\r\n", "ExtraCRC=0xeb26b9d7");

// Each test starts and ends with a fresh InstallState, also when a check
// of it failed.
class SfallIniTest : public testing::Test {
 protected:
  void SetUp() override { install_state() = InstallState{}; }
  void TearDown() override { install_state() = InstallState{}; }
};

// Starts from a fresh state, so no answer of an earlier case in the same loop carries over. With
// `uses_neither` set, `uses_rp` has no effect on add_sfall_crc; otherwise it picks Dravek's entry
// when true and the Megamod's when false.
void set_state(bool uses_rp, bool uses_neither) {
  install_state() = InstallState{};
  install_state().uses_rp = uses_rp;
  install_state().uses_neither = uses_neither;
}

TEST_F(SfallIniTest, RewritesDdrawIni) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // no file when empty
    bool uses_rp;
    bool uses_neither;
    // More than one shows what piles up: the second run drops the old marker and entry but keeps
    // their two blank lines, then puts a new block above them. After two runs four blank lines
    // stand below [Main], two from each run.
    int runs;
    // No value means that ddraw.ini must not exist afterwards, while an empty string means that it
    // must exist with nothing in it. A missing file gives the second result when a modification is
    // in use, since the untouched TEMP takes its place.
    std::optional<std::string> after;
    // The exact output. The message is said once for each [Main] line, so a rewrite that found
    // none succeeds in silence.
    std::string said;
  } cases[] = {
      {"CRLF file keeps CRLF, also in the block",
       std::string(";sfall\r\n[Main]\r\nUseCommandLine=0\r\n\r\n[Sound]\r\n"),
       true, false, 1,
       ";sfall\r\n[Main]\r\n" + kRpCrlf + "UseCommandLine=0\r\n\r\n[Sound]\r\n",
       kDravek},
      {"two [Main] lines get a block and a message each",
       std::string("[Main]\nA=1\n[Other]\n[Main]\nB=2\n"), false, false, 1,
       "[Main]\n" + kMegaLf + "A=1\n[Other]\n[Main]\n" + kMegaLf + "B=2\n",
       std::string(kMegamod) + kMegamod},
      {"near-miss section and entry lines stay",
       std::string("[main]\n[Main] \n [Main]\n[MAIN]\n"
                   "extracrc=0xeb26b9d7\nExtraCRC = 0xeb26b9d7\n"
                   "ExtraCRC=0xEB26B9D7\n ExtraCRC=0xe75aa121\n"
                   ";This line added by TOLM! \n;this line added by tolm!\n"
                   "ExtraCRC=0x12345678\n"),
       true, false, 1,
       std::string("[main]\n[Main] \n [Main]\n[MAIN]\n"
                   "extracrc=0xeb26b9d7\nExtraCRC = 0xeb26b9d7\n"
                   "ExtraCRC=0xEB26B9D7\n ExtraCRC=0xe75aa121\n"
                   ";This line added by TOLM! \n;this line added by tolm!\n"
                   "ExtraCRC=0x12345678\n"),
       ""},
      {"old entries removed wherever they are, other CRCs stay",
       std::string("ExtraCRC=0xe348e17f\r\n[Main]\r\n;This line added by "
                   "TOLM!\r\nExtraCRC=0xe75aa121\r\nExtraCRC=0x12345678\r\n"
                   "[Sound]\r\nExtraCRC=0xeb26b9d7\r\n"),
       false, false, 1,
       "[Main]\r\n" + kMegaCrlf + "ExtraCRC=0x12345678\r\n[Sound]\r\n",
       kMegamod},
      {"no file gives an empty file", std::nullopt, true, false, 1,
       std::string(), ""},
      {"empty file stays empty", std::string(), true, false, 1, std::string(),
       ""},
      {"no [Main] line: only the removals",
       std::string("[Sound]\n;This line added by TOLM!\nX=1\n"), true, false, 1,
       std::string("[Sound]\nX=1\n"), ""},
      {"last line without a break gets one (LF)", std::string("[Main]\nLast=1"),
       true, false, 1, "[Main]\n" + kRpLf + "Last=1\n", kDravek},
      {"last line without a break gets one (CRLF)",
       std::string("[Main]\r\nLast=1"), false, false, 1,
       "[Main]\r\n" + kMegaCrlf + "Last=1\r\n", kMegamod},
      {"[Main] as the last line without a break", std::string("X=1\r\n[Main]"),
       true, false, 1, "X=1\r\n[Main]\r\n" + kRpCrlf, kDravek},
      {"first line break decides; later CR is still no part of a line",
       std::string("[Sound]\n[Main]\r\nExtraCRC=0xe75aa121\r\nY=2\r\n"), true,
       false, 1, "[Sound]\n[Main]\n" + kRpLf + "Y=2\n", kDravek},
      {"a repeated run adds two empty lines below [Main]",
       std::string("[Main]\r\nA=1\r\n"), true, false, 2,
       "[Main]\r\n" + kRpCrlf + "\r\n\r\nA=1\r\n",
       std::string(kDravek) + kDravek},
      {"neither modification: nothing happens",
       std::string("[Main]\r\nExtraCRC=0xe75aa121\r\n"), false, true, 1,
       std::string("[Main]\r\nExtraCRC=0xe75aa121\r\n"), ""},
      {"both answers in different passes: nothing happens", std::nullopt, true,
       true, 1, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that "no file" cases don't find the ddraw.ini of the case
    // before.
    ScratchDir game;
    game.enter();
    if (c.before)
      write_file("ddraw.ini", *c.before);
    set_state(c.uses_rp, c.uses_neither);
    std::string said = captured_output([&] {
      for (int run = 0; run < c.runs; ++run)
        EXPECT_TRUE(add_sfall_crc());
    });
    EXPECT_EQ(c.said, said);
    if (c.after)
      EXPECT_EQ(*c.after, read_file("ddraw.ini"));
    else
      EXPECT_FALSE(fs::exists("ddraw.ini"));
    // Holds for every case: TEMP has either become ddraw.ini or, for players of neither
    // modification, was never created.
    EXPECT_FALSE(fs::exists("TEMP"));
  }
}

// The permission bits and owner elsewhere, the attributes on Windows.
TEST_F(SfallIniTest, KeepsTheFilesMarks) {
  ScratchDir game;
  game.enter();
  write_file("ddraw.ini", "[Main]\n");
  // The marks are set before they are read, so the comparison is against marks given on purpose
  // and not just those of any new file. The rewrite puts a newly created TEMP in the place of
  // ddraw.ini, so they last only when they are carried over to it.
  give_keepable_marks("ddraw.ini");
  std::string marks = keepable_marks("ddraw.ini");
  set_state(true, false);
  captured_output([] { EXPECT_TRUE(add_sfall_crc()); });
  // Shows that the file really was rewritten; without this, a step that did nothing would pass the
  // check of the marks.
  EXPECT_EQ("[Main]\n" + kRpLf, read_file("ddraw.ini"));
  EXPECT_EQ(marks, keepable_marks("ddraw.ini"));
}

// Cases in which the step must leave ddraw.ini and anything named TEMP as
// they were, and say one failure line.
TEST_F(SfallIniTest, LeavesTheFileWhenItCannotRewriteIt) {
  const std::string ini = "[Main]\r\nA=1\r\n";
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing. They act on the
    // current folder and run after ddraw.ini is written, which the read-only case needs.
    void (*arrange)();
    // A failure ends with an empty line, which the messages of a successful rewrite don't have.
    std::string said;
  } cases[] = {
      {"a file named TEMP is there",
       [] { write_file("TEMP", "the player's own TEMP"); },
       "A file or folder named TEMP is in the way, so ddraw.ini was left as "
       "it was.\n\n"},
      {"a folder named TEMP is there",
       [] {
         fs::create_directory("TEMP");
         write_file("TEMP/inside", "kept");
       },
       "A file or folder named TEMP is in the way, so ddraw.ini was left as "
       "it was.\n\n"},
      {"ddraw.ini marked read-only", [] { mark_read_only("ddraw.ini"); },
       "ddraw.ini is read-only, so it was left as it was.\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir game;
    game.enter();
    write_file("ddraw.ini", ini);
    // The text put in TEMP must not be the beginning of a rewrite of `ini`, or add_sfall_crc would
    // take it for a leftover of its own. A rewrite here begins with "[Main]", so the player's text
    // is told apart at its first letter.
    c.arrange();
    // Only a regular file is read here; the folder is checked by the file inside it. The read-only
    // case has no TEMP at all, because add_sfall_crc returns before it looks for one.
    std::string temp_before =
        fs::is_regular_file("TEMP") ? read_file("TEMP") : "";
    set_state(true, false);
    std::string said = captured_output([] { EXPECT_FALSE(add_sfall_crc()); });
    EXPECT_EQ(c.said, said);
    EXPECT_EQ(ini, read_file("ddraw.ini"));
    if (fs::is_regular_file("TEMP"))
      EXPECT_EQ(temp_before, read_file("TEMP"));
    if (fs::is_directory("TEMP"))
      EXPECT_EQ("kept", read_file("TEMP/inside"));
  }
}

TEST_F(SfallIniTest, AFolderNamedDdrawIniIsNotRead) {
  ScratchDir game;
  game.enter();
  fs::create_directory("ddraw.ini");
  // `uses_neither` has to be false, else add_sfall_crc would return true before it looked at
  // ddraw.ini. Which entry is chosen makes no difference here.
  set_state(false, false);
  std::string said = captured_output([] { EXPECT_FALSE(add_sfall_crc()); });
  EXPECT_EQ("ddraw.ini cannot be read, so it was left as it was.\n\n", said);
  EXPECT_TRUE(fs::is_directory("ddraw.ini"));
  // The check for a regular file comes before TEMP is created, so nothing is left to clear up.
  EXPECT_FALSE(fs::exists("TEMP"));
}

// The reader takes the file a MiB at a time: lines and carriage returns
// that fall across that boundary, and lines longer than it, come out as
// the plain rewrite has them.
TEST_F(SfallIniTest, RewriteIsTheSameWhereverTheReadsSplitTheFile) {
  // Has to equal the chunk size of the rewrite, since the lengths below are worked out from it.
  constexpr size_t kMiB = 1 << 20;
  // 70 bytes with something to get wrong at each place: CRLF breaks, a [Main] line, the two lines
  // to drop, and a last line that ends in a lone carriage return, which is dropped before the
  // break is added.
  const std::string tail =
      "\r\n[Main]\r\n;This line added by TOLM!\r\nExtraCRC=0xe75aa121\r\n"
      "[Main]\r\nend\r";
  std::vector<std::string> inputs;
  // Moves the tail along one byte at a time, 75 inputs in all. In the first, the whole input ends
  // two bytes short of a MiB; in the last, the tail starts two bytes past it. Between them the end
  // of the first read falls at every place in the tail.
  for (size_t length = kMiB - tail.size() - 2; length <= kMiB + 2; ++length)
    inputs.push_back(std::string(length, 'x') + tail);
  // The carriage return is the last byte of the third read. It is held back until the next read
  // brings its line feed; passed on at once, it would leave a bare line feed to decide the breaks,
  // and the block would get LF.
  inputs.push_back(std::string(3 * kMiB - 1, 'y') + "\r\n[Main]\r\n");
  // The first line begins with [Main] but is longer than a chunk, so it must get no block. The
  // last line is a real one, without a break, so the count is 1.
  inputs.push_back("[Main]" + std::string(2 * kMiB, ' ') + "\n[Main]");
  // The first read ends between the two carriage returns. Only the second belongs to the line
  // break and is dropped; the first stays as part of the line. The "a\n" before it has already
  // settled on LF.
  inputs.push_back("a\n" + std::string(kMiB - 3, 'z') + "\r\r\n[Main]\n");
  // A last line without a break that ends where a read ends (found by the
  // fuzz target against a rewrite that forgot the break there).
  inputs.push_back(std::string(kMiB, 'x'));
  // Both full reads are passed on whole and the third brings nothing, so only `long_line` still
  // tells that a break is owed.
  inputs.push_back(std::string(2 * kMiB, 'x'));
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.size());
    std::istringstream in(input);
    std::ostringstream out;
    int mains = rewrite_sfall_lines(in, out, "ExtraCRC=0xe75aa121");
    // Compared inside EXPECT_TRUE so that a failure doesn't print strings of a MiB and more; the
    // trace gives the input's length instead.
    EXPECT_TRUE(out.str() == reference_rewrite(input, "ExtraCRC=0xe75aa121"));
    EXPECT_EQ(reference_main_lines(input), mains);
  }
}

// The uninstall's rewrite of a ddraw.ini changed since the install: only
// the installer's lines come out, the player's stay.
TEST_F(SfallIniTest, StripTakesOutOnlyTheInstallersLines) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    // Counts blank lines too: a whole block is 4, and two markers in a row with one entry are 5,
    // namely the blank before, both markers, the entry and the blank after.
    int removed;
  } cases[] = {
      {"a player's line added below the entry, CRLF kept",
       "[Main]\r\n" + kRpCrlf + "Mine=1\r\nUseCommandLine=0\r\n",
       "[Main]\r\nMine=1\r\nUseCommandLine=0\r\n", 4},
      {"two blocks, LF",
       "[Main]\n" + kMegaLf + "A=1\n[Main]\n" + kRpLf + "B=2\n",
       "[Main]\nA=1\n[Main]\nB=2\n", 8},
      {"blank lines of earlier installs stay", "[Main]\n" + kRpLf + "\n\nA=1\n",
       "[Main]\n\n\nA=1\n", 4},
      {"a marker with an unknown line below: only the marker and its blank",
       "[Main]\n\n;This line added by TOLM!\nExtraCRC=0x12345678\n\nA=1\n",
       "[Main]\nExtraCRC=0x12345678\n\nA=1\n", 2},
      {"the entry the player edited the blank after away",
       "[Main]\n\n;This line added by TOLM!\nExtraCRC=0xe75aa121\nA=1\n",
       "[Main]\nA=1\n", 3},
      {"a known entry without a marker stays", "[Main]\nExtraCRC=0xe348e17f\n",
       "[Main]\nExtraCRC=0xe348e17f\n", 0},
      {"two markers in a row",
       "a\n\n;This line added by TOLM!\n"
       ";This line added by TOLM!\nExtraCRC=0xeb26b9d7\n\nb\n",
       "a\nb\n", 5},
      {"a last line without a break gets one, as the install does",
       "[Main]\r\n" + kRpCrlf + "End=1", "[Main]\r\nEnd=1\r\n", 4},
      {"a file that ends with the marker", "a\n\n;This line added by TOLM!",
       "a\n", 2},
      {"empty", "", "", 0},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.before);
    std::ostringstream out;
    // Has to come before the check of `out`, as this call is what fills it.
    EXPECT_EQ(c.removed, strip_sfall_lines(in, out)) << c.name;
    EXPECT_EQ(c.after, out.str()) << c.name;
  }
}

}  // namespace

namespace {

// A TEMP that a killed rewrite left is the installer's only when it holds
// what the rewrite of ddraw.ini as it is now writes, or its beginning.
TEST(SfallRewriteProofTest, OnlyTheRewriteOrItsBeginningIsTheInstallers) {
  // Has one [Main] line, so each of the two possible rewrites holds one block, and they differ
  // only in the entry.
  const std::string ini = "[Main]\r\nUseFileSystemOverride=1\r\n";
  const std::string dravek =
      "[Main]\r\n\r\n;This line added by TOLM!\r\nExtraCRC=0xe75aa121\r\n\r\n"
      "UseFileSystemOverride=1\r\n";
  const std::string megamod =
      "[Main]\r\n\r\n;This line added by TOLM!\r\nExtraCRC=0xeb26b9d7\r\n\r\n"
      "UseFileSystemOverride=1\r\n";
  struct Case {
    const char* name;
    std::string temp;
    // True for an empty TEMP, as nothing is the beginning of any rewrite. False for one byte too
    // many, since TEMP may be shorter than the rewrite but not longer. An unchanged copy of
    // ddraw.ini fails right after "[Main]\r\n", where the rewrite has its blank line.
    bool ours;
  } cases[] = {
      {"the whole rewrite", dravek, true},
      {"the beginning of the other entry's", megamod.substr(0, 40), true},
      {"nothing yet", "", true},
      {"the rewrite and more", dravek + "x", false},
      {"the player's notes", "notes\r\n", false},
      {"ddraw.ini itself", ini, false},
  };
  ScratchDir game;
  game.enter();
  // Written once for all cases, because holds_sfall_rewrite only reads the two files; just TEMP
  // changes from case to case.
  write_file("ddraw.ini", ini);
  for (const Case& c : cases) {
    write_file("TEMP", c.temp);
    EXPECT_EQ(c.ours, holds_sfall_rewrite("TEMP", "ddraw.ini")) << c.name;
  }
}

}  // namespace
