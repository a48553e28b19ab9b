// Whole runs of the installer in game folders laid out the way players'
// folders sometimes are: an archive folder that is a symbolic link to a
// folder elsewhere, links planted in TOLMBack and in data that lead out of
// the game folder, and file names with blanks and letters beyond ASCII.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "copied_files.h"
#include "dialogue_scripts.h"
#include "dialogue_texts.h"
#include "folder_snapshot.h"
#include "run_program.h"
#include "sample_game.h"
#include "scratch_dir.h"
#include "test_clock.h"
#include "transcript.h"

namespace fs = std::filesystem;

namespace {

// Everything up to the final question of a pass that installs everything,
// copying `all_files` item files, with "n" for the critter variant and the
// attack cost and `sounds` for the sound question.
static std::string everything_pass(int all_files, bool sounds) {
  std::string text = kBanner + kMenu + kEverythingLine + "<copied " +
                     std::to_string(all_files) + ">\n\n" +
                     kCommonCrittersCopied + kCritterVariantQ + kAttackCostQ +
                     kSoundsQ;
  if (sounds)
    text += kSoundsLine + "<copied 2>\n" + kDone;
  return text + kFinalQ;
}

// The answers of that pass: "a", then "n", "n" and the sound answer.
static std::string everything_answers(bool sounds) {
  return sounds ? "a\nn\nn\ny\n" : "a\nn\nn\nn\n";
}

// After the final question: "r", then the next pass's menu left by "e".
static constexpr char kRestartAndExit[] = "r\ne\n";
static std::string restart_and_exit_screen() {
  return kBanner + kMenu;
}

// A sample game whose archive folder `linked` ("waa", "critters" or
// "sounds") lies in a folder outside the game, reached by a symbolic link
// of the same name.
class LinkedArchiveFolderTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    make_sample_game(game_.path());
    fs::rename(game_.path() / GetParam(), outside_.path() / GetParam());
    fs::create_directory_symlink(outside_.path() / GetParam(),
                                 game_.path() / GetParam());
    outside_files_ = folder_snapshot(outside_.path());
  }

  // Expects the copies of an everything pass with the sound files.
  void expect_everything_copied() {
    expect_files(game_.path() / "data/proto/items", copies_of({"waa/all"}));
    expect_files(game_.path() / "data/proto/critters",
                 copies_of({"critters/base"}));
    expect_files(game_.path() / "data/sound/sfx",
                 copies_of({"sounds/sound/sfx"}));
  }

  ScratchDir game_;
  ScratchDir outside_;
  FolderSnapshot outside_files_;
};

// The copies read through the link as through a folder.
TEST_P(LinkedArchiveFolderTest, CopiesThroughTheLink) {
  RunOptions options;
  options.input = everything_answers(true) + kRestartAndExit;
  RunResult run = run_installer_in(game_.path(), options);
  EXPECT_EQ(0, run.exit_status);
  EXPECT_TRANSCRIPT(run.output,
                    everything_pass(5, true) + restart_and_exit_screen());
  expect_everything_copied();
  EXPECT_TRUE(fs::is_symlink(game_.path() / GetParam()));
  EXPECT_EQ("",
            snapshot_changes(outside_files_, folder_snapshot(outside_.path())));
}

// Quitting removes the link, as the folder it stands for, and nothing of
// the folder it points to.
TEST_P(LinkedArchiveFolderTest, QuitRemovesOnlyTheLink) {
  if (running_windows_build()) {
    GTEST_SKIP() << "Wine shows a Unix link as the folder it points to and "
                    "the Windows build cannot remove it as itself, so the "
                    "line is not run and said (ConfinementArchiveLinkTest)";
  }
  RunOptions options;
  options.input = everything_answers(true) + "q\n";
  RunResult run = run_installer_in(game_.path(), options);
  EXPECT_EQ(0, run.exit_status);
  EXPECT_TRANSCRIPT(run.output, everything_pass(5, true) + kFarewell);
  expect_everything_copied();
  for (const char* folder : {"waa", "critters", "sounds", "fallout2.tolm"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(game_.path() / folder)))
        << folder;
  }
  EXPECT_EQ("",
            snapshot_changes(outside_files_, folder_snapshot(outside_.path())));
}

INSTANTIATE_TEST_SUITE_P(,
                         LinkedArchiveFolderTest,
                         testing::Values("waa", "critters", "sounds"),
                         [](const auto& info) {
                           return std::string(info.param);
                         });

// Names with blanks, brackets and letters beyond ASCII (UTF-8).
const std::vector<std::string> kNames = {
    "\xC3\x84rmel 1.PRO",            // "Ärmel 1.PRO"
    "Leder (alt)  2.pro",            // two blanks in a row
    "caf\xC3\xA9 cr\xC3\xA8me.PRO",  // "café crème.PRO"
    "\xE6\x97\xA5\xE6\x9C\xAC.PRO",  // two CJK letters
};

// `snapshot` without the archive's folders and marker file, which the
// install removes on "q".
FolderSnapshot without_archive(FolderSnapshot snapshot) {
  for (const char* archive : {"waa", "critters", "sounds", "fallout2.tolm"}) {
    for (auto it = snapshot.begin(); it != snapshot.end();) {
      bool in_archive = it->first == archive ||
                        it->first.rfind(std::string(archive) + "/", 0) == 0;
      it = in_archive ? snapshot.erase(it) : std::next(it);
    }
  }
  return snapshot;
}

// Such names beside the sample's own item files.
TEST(FileNamesTest, NamesWithBlanksAndNonAsciiLettersAreCopied) {
  ScratchDir game;
  make_sample_game(game.path());
  ExpectedCopies copies = copies_of({"waa/all"});
  for (const std::string& name : kNames) {
    write_file(game.path() / "waa/all" / name,
               sample_contents("waa/all", name));
    copies[name] = "waa/all";
  }

  RunOptions options;
  options.input = everything_answers(false) + kRestartAndExit;
  RunResult run = run_installer_in(game.path(), options);
  EXPECT_EQ(0, run.exit_status);
  int all_files =
      static_cast<int>(sample_file_names("waa/all").size() + kNames.size());
  EXPECT_TRANSCRIPT(run.output, everything_pass(all_files, false) +
                                    restart_and_exit_screen());
  expect_files(game.path() / "data/proto/items", copies);
}

// Each of them over a file of another mod of that name: the copy's check
// finds each copied, the record names each, and the uninstall gives each
// its original back.
TEST(FileNamesTest, NonAsciiNamesAreCheckedAndUndone) {
  ScratchDir game;
  make_sample_game(game.path());
  for (const std::string& name : kNames) {
    write_file(game.path() / "waa/all" / name,
               sample_contents("waa/all", name));
    write_file(game.path() / "data/proto/items" / name, "another mod's");
  }
  FolderSnapshot before = folder_snapshot(game.path());
  RunOptions options;
  options.input = everything_answers(false) + "q\n";
  RunResult run = run_installer_in(game.path(), options);
  EXPECT_EQ(0, run.exit_status);
  int all_files =
      static_cast<int>(sample_file_names("waa/all").size() + kNames.size());
  EXPECT_TRANSCRIPT(run.output, everything_pass(all_files, false) +
                                    "All right! Now go have some fun with "
                                    "your new weapons!\n");
  options.args = {"uninstall"};
  options.input = "y\n";
  RunResult undo = run_installer_in(game.path(), options);
  EXPECT_NE(std::string::npos, undo.output.find(kUninstalledLine))
      << undo.output;
  EXPECT_EQ("",
            snapshot_changes(without_archive(before),
                             without_archive(folder_snapshot(game.path()))));
}

// Two archive files whose names differ only in letter case, as a Linux
// file system holds them, are one name, as on Windows: the copy takes the
// first in byte order and says so (the Windows build, whose system XCOPY
// would copy both over one another, does not run that copy, and says it
// is not complete); the record, the status and the uninstall agree, and
// the uninstall gives the game back as it was.
TEST(FileNamesTest, CaseTwinsInTheArchiveAreOneName) {
  ScratchDir game;
  make_sample_game(game.path());
  write_file(game.path() / "waa/all/00000001.pro", "its twin in lower case");
  if (fs::equivalent(game.path() / "waa/all/00000001.pro",
                     game.path() / "waa/all/00000001.PRO"))
    GTEST_SKIP() << "this file system takes names in any letter case for one";
  FolderSnapshot before = folder_snapshot(game.path());
  RunResult run =
      run_expecting_success(game.path(), {"install"}, kTypicalInstallAnswers);
  fs::path items = game.path() / "data/proto/items";
  if (running_windows_build()) {
    EXPECT_NE(std::string::npos,
              run.output.find("The copy of waa\\all is not complete"))
        << run.output;
  } else {
    EXPECT_NE(std::string::npos,
              run.output.find("The files waa\\all\\00000001.PRO and "
                              "waa\\all\\00000001.pro differ only in letter "
                              "case; the installer copies "
                              "waa\\all\\00000001.PRO."))
        << run.output;
    EXPECT_EQ(sample_contents("waa/all", "00000001.PRO"),
              read_file(items / "00000001.PRO"));
  }
  EXPECT_FALSE(fs::exists(items / "00000001.pro")) << run.output;
  RunOptions status_options;
  status_options.args = {"status"};
  RunResult status = run_installer_in(game.path(), status_options);
  EXPECT_EQ(0, status.exit_status) << status.output;
  EXPECT_NE(std::string::npos, status.output.find(" 0 changed since"))
      << status.output;
  RunResult undo = run_expecting_success(game.path(), {"uninstall"}, "y\n");
  EXPECT_NE(std::string::npos, undo.output.find(kUninstalledLine))
      << undo.output;
  EXPECT_EQ("", snapshot_changes(without_archive(before),
                                 without_archive(folder_snapshot(game.path()))))
      << undo.output;
}

// Everything below `dir` that no run may change: each entry's kind,
// permission bits, bytes or link target, and for a file its modification
// time too.
FolderSnapshot state_with_times(const fs::path& dir) {
  FolderSnapshot state = folder_snapshot(dir);
  for (auto& [path, item] : state) {
    std::error_code ec;
    fs::path entry = dir / path;
    if (fs::is_regular_file(fs::symlink_status(entry, ec))) {
      item += " written at " +
              std::to_string(
                  fs::last_write_time(entry, ec).time_since_epoch().count());
    }
  }
  return state;
}

// Nothing in `outside` changed since `before` (state_with_times) by `run`.
void expect_outside_as_before(const FolderSnapshot& before,
                              const fs::path& outside,
                              const RunResult& run) {
  EXPECT_EQ("", snapshot_changes(before, state_with_times(outside)))
      << run.output;
}

// The player's files outside the game folder that a planted link points
// at: a file and a folder with files in it.
void lay_out_outside(const fs::path& outside) {
  write_file(outside / "diary.txt", "the player's diary\r\n");
  write_file(outside / "saves/slot01.sav", "a saved game");
  write_file(outside / "saves/old/slot02.sav", "an older saved game");
}

// Links in the game folder that lead out of it, planted by someone else
// (another mod's archive, a synced folder) before a run: on both builds,
// and for the Windows build under Wine, where a Unix link shows as no link
// at all and only the final place of what it opens tells.
struct OutsideLinkCase {
  const char* name;
  // A typical install (the archive kept) before the link is planted.
  bool installed_first;
  // Plants the link in `game` to what lies in `outside`.
  void (*plant)(const fs::path& game, const fs::path& outside);
  // The runs after planting: each the installer's arguments and input.
  std::vector<std::pair<std::vector<std::string>, std::string>> runs;
};

const std::vector<std::string> kInstall = {"install"};
const std::vector<std::string> kUninstall = {"uninstall"};

// Nothing outside the game folder changes, whatever the link: no byte,
// mode or time; and the uninstall says the game is as it was only when
// the folder is as it was before the first install.
TEST(OutsideLinkTest, NothingOutsideTheGameFolderChanges) {
  const OutsideLinkCase cases[] = {
      {"TOLMBack\\lock a link to a file, before an install",
       false,
       [](const fs::path& game, const fs::path& outside) {
         fs::create_directory(game / "TOLMBack");
         fs::create_symlink(outside / "diary.txt", game / "TOLMBack/lock");
       },
       {{kInstall, kTypicalAnswersBeforeQuit}}},
      {"TOLMBack\\lock a link to a file, before an uninstall",
       true,
       [](const fs::path& game, const fs::path& outside) {
         fs::remove(game / "TOLMBack/lock");
         fs::create_symlink(outside / "diary.txt", game / "TOLMBack/lock");
       },
       {{kUninstall, "y\n"}}},
      {"TOLMBack a link to a folder, before an install and an uninstall",
       false,
       [](const fs::path& game, const fs::path& outside) {
         fs::create_directory_symlink(outside / "saves", game / "TOLMBack");
       },
       {{kInstall, kTypicalAnswersBeforeQuit}, {kUninstall, "y\n"}}},
      {"TOLMBack\\gone a link to a folder, before an install",
       false,
       [](const fs::path& game, const fs::path& outside) {
         fs::create_directory(game / "TOLMBack");
         fs::create_directory_symlink(outside / "saves",
                                      game / "TOLMBack/gone");
       },
       {{kInstall, kTypicalAnswersBeforeQuit}}},
      {"TOLMBack\\gone a link to a folder, before an uninstall",
       true,
       [](const fs::path& game, const fs::path& outside) {
         fs::create_directory_symlink(outside / "saves",
                                      game / "TOLMBack/gone");
       },
       {{kUninstall, "y\n"}}},
      {"TOLMBack\\log.txt a link to a file, before an install",
       true,
       [](const fs::path& game, const fs::path& outside) {
         fs::remove(game / "TOLMBack/log.txt");
         fs::create_symlink(outside / "diary.txt", game / "TOLMBack/log.txt");
       },
       {{kInstall, kTypicalAnswersBeforeQuit}}},
      {"TOLMBack\\log.txt a link to a folder, before an uninstall",
       true,
       [](const fs::path& game, const fs::path& outside) {
         fs::remove(game / "TOLMBack/log.txt");
         fs::create_directory_symlink(outside / "saves",
                                      game / "TOLMBack/log.txt");
       },
       {{kUninstall, "y\n"}}},
      // The folders the copies make, where the game's own folder leads
      // out: nothing is made there, no file written.
      {"data a link to a folder, before an install and an uninstall",
       false,
       [](const fs::path& game, const fs::path& outside) {
         fs::create_directory_symlink(outside / "saves", game / "data");
       },
       {{kInstall, kTypicalAnswersBeforeQuit}, {kUninstall, "y\n"}}},
      {"data\\proto a link to a folder, before an install and an uninstall",
       false,
       [](const fs::path& game, const fs::path& outside) {
         fs::create_directory(game / "data");
         fs::create_directory_symlink(outside / "saves", game / "data/proto");
       },
       {{kInstall, kTypicalAnswersBeforeQuit}, {kUninstall, "y\n"}}},
      // The temporary files of the rewrites of ddraw.ini, taken by a link
      // before the run writes them.
      {"TEMP a link to a file, before an install",
       false,
       [](const fs::path& game, const fs::path& outside) {
         fs::create_symlink(outside / "diary.txt", game / "TEMP");
       },
       {{kInstall, kTypicalAnswersBeforeQuit}}},
      {"TEMP a link to nothing outside, before an install",
       false,
       [](const fs::path& game, const fs::path& outside) {
         fs::create_symlink(outside / "saves/new.txt", game / "TEMP");
       },
       {{kInstall, kTypicalAnswersBeforeQuit}}},
      // A line of the player's in ddraw.ini since, so that the uninstall
      // takes only the installer's lines out, through its own part.
      {"ddraw.ini.tolm-part a link to a file, before an uninstall",
       true,
       [](const fs::path& game, const fs::path& outside) {
         write_file(game / "ddraw.ini",
                    read_file(game / "ddraw.ini") + "; the player's line\r\n");
         fs::create_symlink(outside / "diary.txt",
                            game / "ddraw.ini.tolm-part");
       },
       {{kUninstall, "y\n"}}},
      // The saved originals moved out of the game folder, where the link
      // finds them: they match what the record says.
      {"TOLMBack\\1 a link to the saved originals, before an uninstall",
       true,
       [](const fs::path& game, const fs::path& outside) {
         fs::rename(game / "TOLMBack/1", outside / "saves/1");
         fs::create_directory_symlink(outside / "saves/1", game / "TOLMBack/1");
       },
       {{kUninstall, "y\n"}}},
  };
  for (const OutsideLinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir game;
    ScratchDir outside;
    make_sample_game(game.path());
    lay_out_outside(outside.path());
    FolderSnapshot before_all = folder_snapshot(game.path());
    if (c.installed_first)
      run_expecting_success(game.path(), kInstall, kTypicalAnswersBeforeQuit);
    c.plant(game.path(), outside.path());
    // A link planted before any install is the folder as it was.
    if (!c.installed_first)
      before_all = folder_snapshot(game.path());
    FolderSnapshot outside_before = state_with_times(outside.path());

    for (const auto& [args, input] : c.runs) {
      RunResult run = run_expecting_success(game.path(), args, input);
      EXPECT_EQ("", snapshot_changes(outside_before,
                                     state_with_times(outside.path())))
          << "after " << args.front() << ":\n"
          << run.output;
      if (run.output.find(kUninstalledLine) != std::string::npos) {
        EXPECT_EQ("",
                  snapshot_changes(before_all, folder_snapshot(game.path())))
            << "said to be as it was:\n"
            << run.output;
      }
    }
  }
}

// A target of a copy that is a link to a file outside the game folder, or
// a file with a second name outside it: the copy never writes through it
// (the native build replaces the link or file; the Windows build, whose
// XCOPY would write into it, leaves that copy out), and the uninstall says
// the game is as it was only when it is.
TEST(OutsideLinkTest, ACopyNeverWritesThroughATargetIntoAFileOutside) {
  struct Case {
    const char* name;
    void (*plant)(const fs::path& target, const fs::path& outside_file);
  } cases[] = {
      {"a link",
       [](const fs::path& target, const fs::path& outside_file) {
         fs::create_symlink(outside_file, target);
       }},
      {"a second name of the file (a hard link)",
       [](const fs::path& target, const fs::path& outside_file) {
         fs::create_hard_link(outside_file, target);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir game;
    ScratchDir outside;
    make_sample_game(game.path());
    lay_out_outside(outside.path());
    // A name the everything copy writes.
    fs::path target = game.path() / "data/proto/items/00000001.PRO";
    fs::create_directories(target.parent_path());
    c.plant(target, outside.path() / "diary.txt");
    FolderSnapshot before = folder_snapshot(game.path());
    FolderSnapshot outside_before = state_with_times(outside.path());

    RunResult install =
        run_expecting_success(game.path(), kInstall, kTypicalAnswersBeforeQuit);
    expect_outside_as_before(outside_before, outside.path(), install);
    RunResult undo = run_expecting_success(game.path(), kUninstall, "y\n");
    expect_outside_as_before(outside_before, outside.path(), undo);
    if (undo.output.find(kUninstalledLine) != std::string::npos) {
      EXPECT_EQ("", snapshot_changes(before, folder_snapshot(game.path())))
          << undo.output;
    }
  }
}

// The game's data folder swapped for a link to a folder outside during an
// install, as soon as the first copy has made its folder (before it writes
// into it): no later copy makes a folder there or writes a file there, and
// the uninstall neither. (The folders it made are elsewhere by then, under
// a name the record does not know.)
TEST(OutsideLinkTest, DataSwappedForALinkDuringAnInstall) {
  ScratchDir game;
  ScratchDir outside;
  make_sample_game(game.path());
  lay_out_outside(outside.path());
  FolderSnapshot outside_before = state_with_times(outside.path());
  bool swapped = false;
  RunOptions options;
  options.input = kTypicalAnswersBeforeQuit;
  options.kill_when = [&](const std::string&) {
    std::error_code ec;
    if (!swapped && fs::is_directory(game.path() / "data/proto/items", ec)) {
      fs::rename(game.path() / "data", game.path() / "data-moved", ec);
      fs::create_directory_symlink(outside.path() / "saves",
                                   game.path() / "data", ec);
      swapped = true;
    }
    return false;
  };
  RunResult install = run_installer_in(game.path(), options);
  ASSERT_TRUE(swapped) << install.output;
  expect_outside_as_before(outside_before, outside.path(), install);
  RunResult undo = run_expecting_success(game.path(), kUninstall, "y\n");
  expect_outside_as_before(outside_before, outside.path(), undo);
}

// The temporary files of the rewrites of ddraw.ini, each swapped for a
// link to a file outside the moment it is there (a racer spinning beside
// the run), round after round for a few seconds: TEMP of the install, and
// the uninstall's part when it takes only the installer's lines out (a
// line of the player's added since). The file outside is never written,
// replaced or deleted, by that run or the uninstall after it.
TEST(OutsideLinkTest, ATemporaryFileSwappedForALinkRightAfterItIsMade) {
  struct Case {
    const char* name;
    // The run the racer goes beside is an uninstall, after an install.
    bool in_uninstall;
  } cases[] = {{"TEMP", false}, {"ddraw.ini.tolm-part", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Deadline deadline(std::chrono::seconds(6));
    int swaps = 0;
    for (int round = 0; round == 0 || !deadline.passed(); ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      ScratchDir game;
      ScratchDir outside;
      make_sample_game(game.path());
      lay_out_outside(outside.path());
      if (c.in_uninstall) {
        run_expecting_success(game.path(), kInstall, kTypicalAnswersBeforeQuit);
        write_file(
            game.path() / "ddraw.ini",
            read_file(game.path() / "ddraw.ini") + "; the player's line\r\n");
      }
      FolderSnapshot outside_before = state_with_times(outside.path());
      fs::path temp = game.path() / c.name;
      std::atomic<bool> done{false};
      std::thread racer([&] {
        std::error_code ec;
        fs::path link = game.path() / "racer-link";
        fs::create_symlink(outside.path() / "diary.txt", link, ec);
        while (!done) {
          if (fs::is_regular_file(fs::symlink_status(temp, ec))) {
            fs::rename(link, temp, ec);
            if (!ec)
              ++swaps;
            return;
          }
        }
      });
      RunResult raced =
          c.in_uninstall ? run_expecting_success(game.path(), kUninstall, "y\n")
                         : run_expecting_success(game.path(), kInstall,
                                                 kTypicalAnswersBeforeQuit);
      done = true;
      racer.join();
      expect_outside_as_before(outside_before, outside.path(), raced);
      RunResult undo = run_expecting_success(game.path(), kUninstall, "y\n");
      expect_outside_as_before(outside_before, outside.path(), undo);
    }
    std::cout << c.name << " swapped for a link in " << swaps << " round(s)\n";
  }
}

}  // namespace
