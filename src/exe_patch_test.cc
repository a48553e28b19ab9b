/*
 * Runs the whole attack cost patch on a scratch game folder and checks both what it says and what
 * it leaves on the disk. The fixture resets the install state, enters a fresh folder and lays out
 * the game's files; each test may then change that setup before apply() runs the patch and returns
 * its output. Expected output is joined from one piece per step, so a step that stops the run also
 * ends the text there.
 */
#include "exe_patch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "captured_output.h"
#include "dialogue_texts.h"
#include "install_state.h"
#include "platform_helpers.h"
#include "sample_game.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The copy command's count line, where it is caught, comes before the
// backup's line.
const std::string kCopied = caught_copy_line(1) + kBackupMadeLine;

// A scratch game folder with the stand-in executable and ddraw.ini.
struct PatchTest : testing::Test {
  void SetUp() override {
    // The install state outlives a fixture, so it is reset before and after each test; otherwise
    // uses_neither set by one test would reach the next.
    install_state() = InstallState{};
    // The files are written under bare names, so the folder has to be entered before they are laid
    // out.
    game.enter();
    lay_out_game();
  }
  // The game's files, in the current folder.
  void lay_out_game() {
    write_file("Fallout2.exe", original);
    write_file("ddraw.ini", "[Main]\n");
  }
  void TearDown() override { install_state() = InstallState{}; }
  std::string apply() {
    return captured_output([] { apply_ap_patch(); });
  }

  ScratchDir game;
  const std::string original = sample_exe_bytes();
};

TEST_F(PatchTest, FirstRunBacksUpWritesFourBytesAndTheEntry) {
  EXPECT_EQ(kNinjaLine + kCopied + kHackedLine + kMegamodCrcLine + kDone,
            apply());
  EXPECT_TRUE(read_file("TOLMBack.exe") == original);
  EXPECT_EQ("", first_difference(patched_exe_bytes(original),
                                 read_file("Fallout2.exe")));
  EXPECT_EQ("[Main]\n\n;This line added by TOLM!\nExtraCRC=0xeb26b9d7\n\n",
            read_file("ddraw.ini"));
}

TEST_F(PatchTest, SecondRunKeepsTheFirstBackupAndWritesTheSameBytes) {
  apply();
  EXPECT_EQ(
      kNinjaLine + kBackupExistsLine + kHackedLine + kMegamodCrcLine + kDone,
      apply());
  // A backup made anew here would hold the already patched bytes.
  EXPECT_TRUE(read_file("TOLMBack.exe") == original);
  EXPECT_TRUE(read_file("Fallout2.exe") == patched_exe_bytes(original));
}

TEST_F(PatchTest, AnEmptyBackupCountsAsTheBackup) {
  // The backup step asks only whether a regular file of that name opens, not what it holds.
  write_file("TOLMBack.exe", "");
  EXPECT_EQ(
      kNinjaLine + kBackupExistsLine + kHackedLine + kMegamodCrcLine + kDone,
      apply());
  EXPECT_EQ("", read_file("TOLMBack.exe"));
  EXPECT_TRUE(read_file("Fallout2.exe") == patched_exe_bytes(original));
}

TEST_F(PatchTest, NeitherModificationStillPatchesButLeavesDdrawIni) {
  install_state().uses_neither = true;
  EXPECT_EQ(kNinjaLine + kCopied + kHackedLine + kDone, apply());
  EXPECT_TRUE(read_file("Fallout2.exe") == patched_exe_bytes(original));
  EXPECT_EQ("[Main]\n", read_file("ddraw.ini"));
}

TEST_F(PatchTest, AnExecutableJustLongEnoughIsPatched) {
  // The last patched offset is 0x69004, so the least size is 0x69004 + 1 = 0x69005 bytes; one byte
  // less is refused as too short.
  std::string exact = original.substr(0, 0x69004 + 1);
  write_file("Fallout2.exe", exact);
  EXPECT_EQ(kNinjaLine + kCopied + kHackedLine + kMegamodCrcLine + kDone,
            apply());
  EXPECT_TRUE(read_file("Fallout2.exe") == patched_exe_bytes(exact));
}

// Nothing is written into the executable and no entry into ddraw.ini.
TEST_F(PatchTest, WritesNothingWhenTheExecutableOrBackupIsWrong) {
  struct Case {
    const char* name;
    void (*arrange)(const std::string& original);
    std::string said;
  } cases[] = {
      {"executable one byte short of the last offset",
       [](const std::string& original) {
         write_file("Fallout2.exe", original.substr(0, 0x69004));
       },
       kNinjaLine + kCopied +
           "Fallout2.exe is too short for this patch, so it was not "
           "modified.\n\n"},
      {"executable marked read-only",
       [](const std::string&) { mark_read_only("Fallout2.exe"); },
       kNinjaLine + kCopied +
           "Fallout2.exe cannot be written (read-only or in use), so it was "
           "not modified.\n\n"},
      {"a folder named TOLMBack.exe",
       [](const std::string&) { fs::create_directory("TOLMBack.exe"); },
       kNinjaLine + "TOLMBack.exe cannot be created, so Fallout2.exe was not "
                    "modified.\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own folder: the backup made by the first would change what the second
    // says.
    ScratchDir own_game;
    own_game.enter();
    lay_out_game();
    c.arrange(original);
    // Read after arrange(), which may itself have shortened the executable.
    std::string exe_before = read_file("Fallout2.exe");
    EXPECT_EQ(c.said, apply());
    EXPECT_TRUE(read_file("Fallout2.exe") == exe_before);
    EXPECT_EQ("[Main]\n", read_file("ddraw.ini"));
  }
}

}  // namespace
