// Whole runs of the installer in scratch game folders, with scripted input,
// checked against transcripts written by hand.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "copied_files.h"
#include "dialogue_scripts.h"
#include "run_program.h"
#include "sample_game.h"
#include "scratch_dir.h"
#include "transcript.h"

namespace fs = std::filesystem;

namespace {

// The energy weapons after a changed armor, and the three animation files.
const std::string kEnergyNormal =
    "Looks like you also changed armor protection.\n"
    "I'll give you some corresponding laser weapons...\n<copied 2>\n" +
    kDone;
const std::string kAllAnimations =
    kAnimationsLine + "<copied 1>\n<copied 1>\n<copied 1>\n" + kDone;

class DialogueTest : public testing::Test {
 protected:
  void SetUp() override { make_sample_game(game_.path()); }

  RunResult run(const std::string& input) {
    RunOptions options;
    options.input = input;
    RunResult result = run_installer_in(game_.path(), options);
    EXPECT_EQ(0, result.exit_status);
    EXPECT_FALSE(result.timed_out);
    return result;
  }

  fs::path at(const std::string& relative) const {
    return game_.path() / relative;
  }

  ScratchDir game_;
};

TEST(StartTest, WithoutArgumentAsksForTheStarterAndPauses) {
  ScratchDir game;
  make_sample_game(game.path());
  RunOptions options;
  options.args = {};
  RunResult run = run_installer_in(game.path(), options);
  EXPECT_EQ(0, run.exit_status);
  EXPECT_TRANSCRIPT(run.output,
                    std::string(kBanner) +
                        "Please do not run TOLM.EXE directly, run INSTALL.BAT "
                        "instead!\n"
                        "<pause>\n");
}

TEST(StartTest, OutsideTheGameFolderSaysWhereToExtract) {
  ScratchDir folder;
  RunResult run = run_installer_in(folder.path());
  EXPECT_EQ(0, run.exit_status);
  EXPECT_TRANSCRIPT(run.output,
                    std::string(kBanner) +
                        "Please extract the contents of the TOLM archive\n"
                        "to the folder where Fallout2.exe is located!\n"
                        "\n");
}

// Something named Fallout2.exe that is not the game's file: the run ends
// after the two lines at once, without opening it (a FIFO would hold the
// open up until someone writes into it). A link to the file is the file.
TEST(StartTest, OnlyAFileNamedFallout2ExeIsTheGame) {
  const std::string kExtract =
      "Please extract the contents of the TOLM archive\n"
      "to the folder where Fallout2.exe is located!\n"
      "\n";
  struct NameCase {
    const char* what;
    void (*arrange)(const fs::path& exe);
    bool is_the_game;
  };
  const NameCase cases[] = {
      {"a folder", [](const fs::path& exe) { fs::create_directory(exe); },
       false},
      {"a FIFO",
       [](const fs::path& exe) { ASSERT_EQ(0, mkfifo(exe.c_str(), 0644)); },
       false},
      {"a link to nothing",
       [](const fs::path& exe) { fs::create_symlink("gone.exe", exe); }, false},
      {"a link to a folder",
       [](const fs::path& exe) {
         fs::create_directory(exe.parent_path() / "game");
         fs::create_directory_symlink("game", exe);
       },
       false},
      {"a link to the file",
       [](const fs::path& exe) {
         fs::rename(exe.parent_path() / "Fallout2.exe.real",
                    exe.parent_path() / "game.exe");
         fs::create_symlink("game.exe", exe);
       },
       true},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    make_sample_game(game.path());
    fs::rename(game.path() / "Fallout2.exe", game.path() / "Fallout2.exe.real");
    c.arrange(game.path() / "Fallout2.exe");
    RunOptions options;
    options.input = "e\n";
    options.timeout_seconds = 20;
    RunResult run = run_installer_in(game.path(), options);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(0, run.exit_status);
    EXPECT_TRANSCRIPT(run.output, kBanner + (c.is_the_game ? kMenu : kExtract));
  }
}

// Everything, Dravek's critters, the animations, the patch, the sounds,
// then quit and clean up.
TEST_F(DialogueTest, TypicalRun) {
  RunResult result = run(kTypicalInstallAnswers);
  EXPECT_TRANSCRIPT(result.output, kTypicalInstallTranscript);

  expect_files(at("data/proto/items"), {{"00000001.PRO", "waa/all"},
                                        {"00000016.PRO", "waa/all"},
                                        {"00000017.PRO", "waa/all"},
                                        {"00000143.PRO", "waa/anims"},
                                        {"00000239.PRO", "waa/all"},
                                        {"00000287.PRO", "waa/anims"},
                                        {"00000522.PRO", "waa/anims"}});
  expect_files(at("data/proto/critters"),
               {{"00000001.PRO", "critters/base"},
                {"00000002.PRO", "critters/dravek"},
                {"00000003.PRO", "critters/base"},
                {"00000004.PRO", "critters/dravek"}});
  expect_files(at("data/sound/sfx"), {{"WAE1XXX1.ACM", "sounds/sound/sfx"},
                                      {"WAE1XXX2.ACM", "sounds/sound/sfx"}});
  EXPECT_EQ(
      "", first_difference(sample_exe_bytes(), read_file(at("TOLMBack.exe"))));
  EXPECT_EQ(
      "", first_difference(patched_exe_bytes(), read_file(at("Fallout2.exe"))));
  EXPECT_EQ(sample_ddraw_ini_with_entry("ExtraCRC=0xe75aa121"),
            read_file(at("ddraw.ini")));

  // The archive's folders and marker file are gone; the game's data stays.
  EXPECT_FALSE(fs::exists(at("waa")));
  EXPECT_FALSE(fs::exists(at("critters")));
  EXPECT_FALSE(fs::exists(at("sounds")));
  EXPECT_FALSE(fs::exists(at("fallout2.tolm")));
  EXPECT_FALSE(fs::exists(at("TEMP")));
  EXPECT_TRUE(fs::exists(at("Fallout2.exe")));
}

// Choosing category by category, with wrong letters along the way: each
// brings the invalid-answer line and the whole question again.
TEST_F(DialogueTest, ChoosePassWithInvalidLetters) {
  const CategoryAnswers categories = {
      // A capital Y, then y; at the variant "q" is invalid, then n.
      {kAmmoQ,
       {"Y\ny\nq\nn\n", kOops + kAmmoQ + kAmmoVariantQ + kOops + kAmmoVariantQ +
                            "More ammo = better game.\n<copied 2>\n" + kDone}},
      {kBigGunsQ, {"y\n", "Size matters.\n<copied 1>\n" + kDone}},
      // No armor, so the strong variant.
      {kEnergyQ,
       {"y\n",
        "You haven't changed the armor in the game.\n"
        "That means you'll need strong laser weapons!\n<copied 2>\n" +
            kDone}},
      // "yes": the y answers, "e" and "s" typed on with it are invalid
      // answers to the next question.
      {kMeleeQ, {"y", "Mosh pit!\n<copied 2>\n" + kDone}},
      {kPistolsQ, {"es\nn\n", kOops + kPistolsQ + kOops + kPistolsQ}},
      {kRiflesQ,
       {"y\n", "Fresh from the local military base.\n<copied 2>\n" + kDone}},
      // A capital N, then n.
      {kShotgunsQ, {"N\nn\n", kOops + kShotgunsQ}},
      {kSmgsQ,
       {"y\n", "Not suitable for children under 5.\n<copied 1>\n" + kDone}},
  };
  // At the menu an invalid letter, then the choice; after the categories
  // "n" to the patch and the sounds, an invalid letter and a restart at
  // the final question, and an exit at the second pass's menu.
  RunResult result =
      run("x\ns\n" + category_input(categories) + "n\nn\nx\nr\ne\n");
  EXPECT_TRANSCRIPT(result.output, kBanner + kMenu + kOops + kMenu +
                                       category_transcript(categories) +
                                       kAttackCostQ + kSoundsQ + kFinalQ +
                                       kOops + kFinalQ + kBanner + kMenu);

  expect_files(at("data/proto/items"), {{"00000004.PRO", "waa/lowtech"},
                                        {"00000009.PRO", "waa/smgs"},
                                        {"00000011.PRO", "waa/bigguns"},
                                        {"00000016.PRO", "waa/energy/ewa"},
                                        {"00000022.PRO", "waa/energy/ewa"},
                                        {"00000029.PRO", "waa/ammo/normal"},
                                        {"00000030.PRO", "waa/ammo/normal"},
                                        {"00000143.PRO", "waa/rifles"},
                                        {"00000287.PRO", "waa/rifles"},
                                        {"00000522.PRO", "waa/lowtech"}});
  // Nothing patched, no critters: the armor was never changed.
  EXPECT_EQ(
      "", first_difference(sample_exe_bytes(), read_file(at("Fallout2.exe"))));
  EXPECT_FALSE(fs::exists(at("TOLMBack.exe")));
  EXPECT_FALSE(fs::exists(at("data/proto/critters")));
  EXPECT_TRUE(fs::exists(at("waa")));
}

// The armor copied in the first pass still counts in the second: the
// critter update runs again and the energy weapons are the normal ones,
// though the armor question is answered "n" the second time.
TEST_F(DialogueTest, ArmorFromAnEarlierPassStillCounts) {
  const CategoryAnswers armor = {
      {kArmorQ,
       {"y\n", "Protection does NOT ruin the fun.\n<copied 2>\n" + kDone}}};
  const CategoryAnswers energy = {{kEnergyQ, {"y\n", kEnergyNormal}}};
  RunResult result = run(
      // First pass: the armor, the Megamod's critters, no patch, no
      // sounds, restart.
      "s\n" + category_input(armor) + "m\nn\nn\nr\n" +
      // Second pass: the energy weapons, neither critter variant, quit.
      "s\n" + category_input(energy) + "n\nn\nn\nq\n");
  EXPECT_TRANSCRIPT(result.output,
                    kBanner + kMenu + category_transcript(armor) +
                        kCommonCrittersCopied + kCritterVariantQ +
                        kMegamodCrittersLine + "<copied 2>\n" + kDone +
                        kAttackCostQ + kSoundsQ + kFinalQ +
                        // Second pass.
                        kBanner + kMenu + category_transcript(energy) +
                        kCommonCrittersCopied + kCritterVariantQ +
                        kAttackCostQ + kSoundsQ + kFinalQ + kFarewell);
  expect_files(at("data/proto/items"), {{"00000001.PRO", "waa/armor"},
                                        {"00000016.PRO", "waa/energy/normal"},
                                        {"00000017.PRO", "waa/armor"},
                                        {"00000022.PRO", "waa/energy/normal"}});
  expect_files(at("data/proto/critters"),
               {{"00000001.PRO", "critters/base"},
                {"00000002.PRO", "critters/base"},
                {"00000003.PRO", "critters/base"},
                {"00000005.PRO", "critters/megamod"}});
}

// The install-everything choice of a first pass sets the armor for the
// energy weapons of a second; Dravek's critters set in the first pass bring
// the animation question in the second, whose melee-only copy is one file.
TEST_F(DialogueTest, EverythingThenChooseInASecondPass) {
  const CategoryAnswers energy = {{kEnergyQ, {"y\n", kEnergyNormal}}};
  // First pass: everything, no variant, no patch, no sounds, restart.
  // Second pass: the energy weapons, Dravek's critters, the animations, no
  // patch, no sounds, quit.
  RunResult result =
      run("a\nn\nn\nn\nr\ns\n" + category_input(energy) + "r\ny\nn\nn\nq\n");
  EXPECT_TRANSCRIPT(result.output,
                    kBanner + kMenu + kEverythingCopied +
                        kCommonCrittersCopied + kCritterVariantQ +
                        kAttackCostQ + kSoundsQ + kFinalQ + kBanner + kMenu +
                        category_transcript(energy) + kCommonCrittersCopied +
                        kCritterVariantQ + kDravekCrittersLine +
                        "<copied 2>\n" + kDone + kAnimationsQ + kAllAnimations +
                        kAttackCostQ + kSoundsQ + kFinalQ + kFarewell);
  EXPECT_EQ(sample_contents("waa/energy/normal", "00000016.PRO"),
            read_file(at("data/proto/items/00000016.PRO")));
  EXPECT_EQ(sample_contents("waa/anims", "00000522.PRO"),
            read_file(at("data/proto/items/00000522.PRO")));
}

// "n" at the critter variant says nothing, and an invalid answer there
// repeats only the question, not the common copy before it.
TEST_F(DialogueTest, NeitherCritterVariantSaysNothing) {
  RunResult result = run("a\nx\nn\nn\nn\nq\n");
  EXPECT_TRANSCRIPT(result.output, kBanner + kMenu + kEverythingCopied +
                                       kCommonCrittersCopied +
                                       kCritterVariantQ + kOops +
                                       kCritterVariantQ + kAttackCostQ +
                                       kSoundsQ + kFinalQ + kFarewell);
  expect_files(at("data/proto/critters"), {{"00000001.PRO", "critters/base"},
                                           {"00000002.PRO", "critters/base"},
                                           {"00000003.PRO", "critters/base"}});
}

TEST_F(DialogueTest, ExitAtTheMenuEndsAtOnce) {
  RunResult result = run("e\ny\ny\n");
  EXPECT_TRANSCRIPT(result.output, kBanner + kMenu);
  EXPECT_FALSE(fs::exists(at("data")));
  EXPECT_TRUE(fs::exists(at("waa")));
}

// A restart asks every category again, even after nothing was installed.
TEST_F(DialogueTest, RestartAsksEverythingAgain) {
  RunResult result = run(kAnswersToAttackCost + "n\nn\nr\n" +
                         kAnswersToAttackCost + "n\nn\nq\n");
  std::string pass = kShownToAttackCost + kSoundsQ + kFinalQ;
  EXPECT_TRANSCRIPT(result.output, pass + pass + kFarewell);
  EXPECT_FALSE(fs::exists(at("data")));
  EXPECT_FALSE(fs::exists(at("waa")));
}

// When the answers run out the installer says so once and ends: here at
// the second category question.
TEST_F(DialogueTest, EndOfInputEndsTheDialogue) {
  RunResult result = run("s\nn\n");
  EXPECT_TRANSCRIPT(result.output, kBanner + kMenu + kCategoryQuestions[0] +
                                       unanswered(kCategoryQuestions[1]) +
                                       kNoAnswer);
}

// Whatever the first argument, unless it is a word, the dialogue starts as
// "install" alone starts it, and what follows is never looked at: the
// batch file of old started the installer with any argument. The typical
// answers then give the typical install; a run that leaves at the menu
// changes nothing.
TEST(StartTest, AnyFirstArgumentStartsTheDialogue) {
  struct StartCase {
    std::vector<std::string> args;
    std::string input;
    std::string transcript;
  };
  const std::string kLeft = kBanner + kMenu;
  const StartCase cases[] = {
      {{"x"}, kTypicalInstallAnswers, kTypicalInstallTranscript},
      {{""}, kTypicalInstallAnswers, kTypicalInstallTranscript},
      {{"1"}, kTypicalInstallAnswers, kTypicalInstallTranscript},
      {{"x", "y"}, kTypicalInstallAnswers, kTypicalInstallTranscript},
      {{"INSTALL"}, kTypicalInstallAnswers, kTypicalInstallTranscript},
      // Once taken for options or words gone wrong.
      {{"--items=all", "--archive=keep"}, "e\n", kLeft},
      {{"instal", "--items=all"}, "e\n", kLeft},
      {{"-h"}, "e\n", kLeft},
      {{"", "status", "--json"}, "e\n", kLeft},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ScratchDir game;
    make_sample_game(game.path());
    RunOptions options;
    options.args = c.args;
    options.input = c.input;
    RunResult run = run_installer_in(game.path(), options);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(0, run.exit_status);
    EXPECT_TRANSCRIPT(run.output, c.transcript);
    EXPECT_EQ(c.input == "e\n", fs::exists(game.path() / "waa"));
  }
}

TEST(StartTest, AnEmptyArgumentIsAccepted) {
  ScratchDir game;
  make_sample_game(game.path());
  RunOptions options;
  options.args = {""};
  options.input = "e\n";
  RunResult run = run_installer_in(game.path(), options);
  EXPECT_EQ(0, run.exit_status);
  EXPECT_TRANSCRIPT(run.output, kBanner + kMenu);
}

}  // namespace
