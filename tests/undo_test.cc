// Installs taken back: whole runs of the installer in scratch game folders,
// then its uninstall, checked against transcripts written by hand. The game
// folder is compared as a whole (bytes, permission bits, folders) with the
// folder before the install; only the archive's folders and marker file,
// which the install removes on "q", do not come back. Also: two installers
// at once in one folder, and installs and uninstalls killed at moments
// spread over their work, each followed by an uninstall.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

const std::vector<std::string> kInstall = {"install"};
const std::vector<std::string> kUninstall = {"uninstall"};

// The typical install: kTypicalInstallAnswers.
const std::string& kTypical = kTypicalInstallAnswers;
// What the typical run over the small sample leaves to undo: 13 files in
// 6 folders it made (data, data\proto and its items and critters folders,
// data\sound and its sfx folder), the patch, the ddraw.ini entry.
const std::string kTypicalSummary = kUndoStartLine + added_to_remove(13) +
                                    kExeToPutBackLine + kIniToPutBackLine;
const std::string kTypicalResult =
    added_removed(13) + added_folders_removed(6) + kExePutBackLine +
    kBackupRemovedLine + kIniPutBackLine + kDone + kUninstalledLine;

// The failure line of an install that could not save an original.
const std::string kNotSavedLine =
    "The originals cannot be saved in TOLMBack, so this copy was not made.";

// The first folder of a snapshot's path.
std::string top_of(const std::string& path) {
  return path.substr(0, path.find('/'));
}

bool in_archive(const std::string& path) {
  std::string top = top_of(path);
  return top == "waa" || top == "critters" || top == "sounds" ||
         top == "fallout2.tolm";
}

bool in_record(const std::string& path) {
  return top_of(path) == "TOLMBack";
}

FolderSnapshot without(const FolderSnapshot& snapshot,
                       bool (*dropped)(const std::string&)) {
  FolderSnapshot kept;
  for (const auto& [path, item] : snapshot) {
    if (!dropped(path))
      kept[path] = item;
  }
  return kept;
}

// Runs of the player's own files (read-only ones among them) are runs as
// the unprivileged user nobody, who then owns the game folder; root would
// write a read-only file anyway. Without root the tests run as the user
// they are, who is unprivileged too.
bool nobody_possible() {
  return geteuid() == 0 &&
         std::system("command -v setpriv >/dev/null 2>&1") == 0 &&
         (!running_windows_build() || getenv("TOLM_NOBODY_WINEPREFIX"));
}

void give_to_nobody(const fs::path& dir) {
  ASSERT_EQ(0, lchown(dir.c_str(), 65534, 65534));
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
    ASSERT_EQ(0, lchown(entry.path().c_str(), 65534, 65534)) << entry.path();
}

RunResult run_in(const fs::path& game,
                 const std::vector<std::string>& args,
                 const std::string& input,
                 bool as_nobody) {
  return run_expecting_success(game, args, input, as_nobody);
}

// An install whose every copy was made.
void install(const fs::path& game, const std::string& input, bool as_nobody) {
  RunResult run = run_in(game, kInstall, input, as_nobody);
  EXPECT_EQ(std::string::npos, run.output.find(kNotSavedLine)) << run.output;
  EXPECT_EQ(std::string::npos, run.output.find(kLockedOut)) << run.output;
}

// The mod's archive extracted into the game folder once more.
void lay_out_archive_again(const fs::path& game, bool as_nobody) {
  ScratchDir fresh;
  make_sample_game(fresh.path());
  for (const char* name : {"waa", "critters", "sounds", "fallout2.tolm"})
    fs::copy(fresh.path() / name, game / name, fs::copy_options::recursive);
  if (as_nobody)
    give_to_nobody(game);
}

std::string with_line_after(const std::string& text,
                            const std::string& line,
                            const std::string& added) {
  std::string result = text;
  size_t at = result.find(line);
  EXPECT_NE(std::string::npos, at) << line;
  result.insert(at + line.size(), added);
  return result;
}

// A line the player adds to ddraw.ini's [Main] section after the install.
const std::string kPlayersIniLine = "SkipSizeCheck=1\r\n";

// The "Left as it is" lines of an uninstall.
std::string lines_left(const std::string& output) {
  std::istringstream in(output);
  std::string left;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Left as it is: ", 0) == 0)
      left += line + "\n";
  }
  return left;
}

// A regular file's modification time (whole seconds and nanoseconds) and
// owner, as the uninstall must leave them on each file it puts back and
// each it never touched.
std::string stamp_of(const fs::path& file) {
  struct stat info {};
  if (lstat(file.c_str(), &info) != 0)
    return "not there";
  return "modified at " + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec) + ", owner " +
         std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid);
}

// Sets the modification time of `file` to `seconds` since 1970, as a run
// that put its bytes back but not its time would leave it.
void set_modified(const fs::path& file, long seconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW))
      << file;
}

// Whole seconds long ago: the first modification time given to the game's
// files, and one that none of them has.
constexpr long kLongAgo = 1000000000;
constexpr long kOtherTime = kLongAgo - 86400;

// Gives every regular file of the game but the archive's a modification
// time of its own, whole seconds long ago, so that a time taken from
// another file or from the clock shows; returns the stamp of each.
std::map<std::string, std::string> stamp_game_files(const fs::path& dir) {
  std::map<std::string, std::string> stamps;
  long when = kLongAgo;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(dir)) {
    std::string path = fs::relative(entry.path(), dir).generic_string();
    if (!entry.is_regular_file() || entry.is_symlink() || in_archive(path))
      continue;
    when += 7;
    set_modified(entry.path(), when);
    stamps[path] = stamp_of(entry.path());
  }
  return stamps;
}

struct UndoCase {
  const char* name;
  SampleSize size;
  // The player's game before the install, beyond the sample.
  std::function<void(const fs::path&)> before;
  // The answers of each install; the archive is laid out again before each
  // install after the first.
  std::vector<std::string> installs;
  // What the player, or another mod, changes after the installs.
  std::function<void(const fs::path&)> after;
  // The uninstall's lines between the banner and its question, and those
  // after the answer "y".
  std::string summary;
  std::string result;
  // The paths (with "/") that the uninstall leaves as they are. When there
  // are any, or when TOLMBack is to keep an original for another reason,
  // TOLMBack stays, and a second uninstall says `again` after the banner,
  // names the same files as left and changes nothing.
  std::vector<std::string> left;
  bool record_stays = false;
  std::string again;
  // Further differences from the folder before the install.
  std::function<void(FolderSnapshot&)> expect;
  std::vector<std::string> args = kUninstall;
  bool as_nobody = false;
};

void PrintTo(const UndoCase& c, std::ostream* out) {
  *out << c.name;
}

class UndoTest : public testing::TestWithParam<UndoCase> {};

TEST_P(UndoTest, PutsTheGameFolderBack) {
  const UndoCase& c = GetParam();
  ScratchDir game;
  const fs::path& dir = game.path();
  make_sample_game(dir, c.size);
  if (c.before)
    c.before(dir);
  bool nobody = c.as_nobody && nobody_possible();
  if (nobody)
    give_to_nobody(dir);
  const std::map<std::string, std::string> stamps = stamp_game_files(dir);
  FolderSnapshot before = folder_snapshot(dir);
  for (size_t i = 0; i < c.installs.size(); ++i) {
    if (i > 0)
      lay_out_archive_again(dir, nobody);
    install(dir, c.installs[i], nobody);
  }
  if (c.after)
    c.after(dir);
  FolderSnapshot installed = folder_snapshot(dir);

  RunResult undo = run_in(dir, c.args, "y\n", nobody);

  EXPECT_TRANSCRIPT(undo.output, kBanner + c.summary + kUndoQ + c.result);
  FolderSnapshot expected = without(before, in_archive);
  for (const std::string& path : c.left) {
    if (installed.count(path))
      expected[path] = installed.at(path);
    else
      expected.erase(path);
  }
  if (c.expect)
    c.expect(expected);
  FolderSnapshot undone = folder_snapshot(dir);
  EXPECT_EQ("", snapshot_changes(expected, without(undone, in_record)));
  // Each file that is as it was has its time and owner back too.
  std::string stamps_changed;
  for (const auto& [path, stamp] : stamps) {
    bool as_before =
        expected.count(path) && expected.at(path) == before.at(path);
    bool left = std::find(c.left.begin(), c.left.end(), path) != c.left.end();
    if (as_before && !left && stamp_of(dir / path) != stamp)
      stamps_changed +=
          path + ": " + stamp_of(dir / path) + ", not " + stamp + "\n";
  }
  EXPECT_EQ("", stamps_changed);
  bool stays = c.record_stays || !c.left.empty();
  EXPECT_EQ(stays, fs::exists(dir / "TOLMBack"));
  if (!stays)
    return;

  RunResult again = run_in(dir, c.args, "y\n", nobody);
  EXPECT_TRANSCRIPT(again.output, kBanner + c.again);
  // What the first left, the second names again; a filtered ddraw.ini is
  // named from the second on.
  if (!c.left.empty())
    EXPECT_EQ(lines_left(undo.output), lines_left(again.output));
  // Only its log for support grows.
  FolderSnapshot now = folder_snapshot(dir);
  EXPECT_EQ("", snapshot_changes(undone, now, {"TOLMBack/log.txt"}));
  EXPECT_GT(now["TOLMBack/log.txt"].size(), undone["TOLMBack/log.txt"].size());
}

void change_file(const fs::path& file) {
  write_file(file, "changed since the install by another mod\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    ,
    UndoTest,
    testing::Values(
        UndoCase{.name = "TypicalRun",
                 .installs = {kTypical},
                 .summary = kTypicalSummary,
                 .result = kTypicalResult},
        // Ammo (normal), armor, energy (normal), melee, shotguns, then the
        // Megamod's critters; no patch, no sounds: 13 files in 4 folders.
        // The argument in another letter case.
        UndoCase{.name = "ChoosePass",
                 .installs = {"s\n" +
                              category_input({{kAmmoQ, {"y\nn\n"}},
                                              {kArmorQ, {"y\n"}},
                                              {kEnergyQ, {"y\n"}},
                                              {kMeleeQ, {"y\n"}},
                                              {kShotgunsQ, {"y\n"}}}) +
                              "m\nn\nn\nq\n"},
                 .summary = kUndoStartLine + added_to_remove(13),
                 .result = added_removed(13) + added_folders_removed(4) +
                           kDone + kUninstalledLine,
                 .args = {"UnInstall"}},
        // The armor, Dravek's critters and the patch, then "r"; everything,
        // Dravek's critters, the animations, the patch again and the sounds:
        // the first originals of Fallout2.exe and ddraw.ini come back.
        UndoCase{.name = "TwoPasses",
                 .installs = {"s\n" + category_input({{kArmorQ, {"y\n"}}}) +
                              "r\nn\ny\nn\nr\n" + kTypical},
                 .summary = kTypicalSummary,
                 .result = kTypicalResult},
        // The typical run, then the archive again and the scarce ammo, the
        // patch again (its backup already made) and the sounds: 15 files.
        UndoCase{.name = "TwoInstallsInARow",
                 .installs = {kTypical,
                              "s\n" + category_input({{kAmmoQ, {"y\ns\n"}}}) +
                                  "y\ny\nq\n"},
                 .summary = kUndoStartLine + added_to_remove(15) +
                            kExeToPutBackLine + kIniToPutBackLine,
                 .result = added_removed(15) + added_folders_removed(6) +
                           kExePutBackLine + kBackupRemovedLine +
                           kIniPutBackLine + kDone + kUninstalledLine},
        UndoCase{.name = "OverFilesOfOtherModsSomeReadOnly",
                 .size = kOverOtherMods,
                 .installs = {kTypical},
                 .summary = kUndoStartLine + originals_to_put_back(7) +
                            added_to_remove(6) + kExeToPutBackLine +
                            kIniToPutBackLine,
                 .result = originals_put_back(7) + added_removed(6) +
                           kExePutBackLine + kBackupRemovedLine +
                           kIniPutBackLine + kDone + kUninstalledLine,
                 .as_nobody = true},
        // The install replaced another mod's 00000001.PRO and made the
        // critter 00000004.PRO; another mod changes both afterwards.
        UndoCase{.name = "FilesChangedSinceTheInstallAreLeft",
                 .size = kOverOtherMods,
                 .installs = {kTypical},
                 .after =
                     [](const fs::path& dir) {
                       change_file(dir / "data/proto/items/00000001.PRO");
                       change_file(dir / "data/proto/critters/00000004.PRO");
                     },
                 .summary = kUndoStartLine + originals_to_put_back(6) +
                            added_to_remove(5) + kExeToPutBackLine +
                            kIniToPutBackLine + changed_to_leave(2),
                 .result = originals_put_back(6) + added_removed(5) +
                           kExePutBackLine + kBackupRemovedLine +
                           kIniPutBackLine +
                           left_as_it_is("data\\proto\\critters\\00000004.PRO",
                                         "changed since the install") +
                           left_as_it_is("data\\proto\\items\\00000001.PRO",
                                         "changed since the install") +
                           kDone + kLeftKeptLine,
                 .left = {"data/proto/items/00000001.PRO",
                          "data/proto/critters/00000004.PRO"},
                 .again = kUndoStartLine + changed_to_leave(2) + kUndoQ +
                          left_as_it_is("data\\proto\\critters\\00000004.PRO",
                                        "changed since the install") +
                          left_as_it_is("data\\proto\\items\\00000001.PRO",
                                        "changed since the install") +
                          kDone + kLeftKeptLine,
                 .as_nobody = true},
        // A new version of the game after the install: it stays, and so
        // does the backup of the old one.
        UndoCase{
            .name = "ExeReplacedSinceTheInstallIsLeft",
            .installs = {kTypical},
            .after =
                [](const fs::path& dir) {
                  write_file(dir / "Fallout2.exe",
                             sample_exe_bytes(kSampleExeSize + 4096));
                },
            .summary = kUndoStartLine + added_to_remove(13) +
                       kIniToPutBackLine +
                       left_to_leave(1, "replaced since the install"),
            .result =
                added_removed(13) + added_folders_removed(6) + kIniPutBackLine +
                left_as_it_is("Fallout2.exe", "replaced since the install") +
                kDone + kLeftKeptLine,
            .left = {"Fallout2.exe", "TOLMBack.exe"},
            .again = kUndoStartLine +
                     left_to_leave(1, "replaced since the install") + kUndoQ +
                     left_as_it_is("Fallout2.exe",
                                   "replaced since the install") +
                     kDone + kLeftKeptLine},
        // Only the installer's four lines come out; the player's stays,
        // and the Windows line breaks with it. The original stays in
        // TOLMBack, since the entries the install's filter took out of it
        // do not come back.
        UndoCase{
            .name = "LineThePlayerAddedToDdrawIniStays",
            .installs = {kTypical},
            .after =
                [](const fs::path& dir) {
                  write_file(
                      dir / "ddraw.ini",
                      with_line_after(read_file(dir / "ddraw.ini"),
                                      "UseCommandLine=0\r\n", kPlayersIniLine));
                },
            .summary = kUndoStartLine + added_to_remove(13) +
                       kExeToPutBackLine + kIniToFilterLine,
            .result = added_removed(13) + added_folders_removed(6) +
                      kExePutBackLine + kBackupRemovedLine + kIniFilteredLine +
                      kDone + kIniOriginalKeptLine,
            .record_stays = true,
            // What the filter left is named from then on: its original
            // stays in TOLMBack.
            .again = kUndoStartLine + changed_to_leave(1) + kUndoQ +
                     left_as_it_is("ddraw.ini", "changed since the install") +
                     kDone + kLeftKeptLine,
            .expect =
                [](FolderSnapshot& expected) {
                  set_file_bytes(
                      expected, "ddraw.ini",
                      with_line_after(std::string(kSampleDdrawIni),
                                      "UseCommandLine=0\r\n", kPlayersIniLine));
                }},
        // A run that put Fallout2.exe's bytes back but not its time (an
        // uninstall killed in between, or whose sync or time change
        // failed): the next uninstall puts the time back.
        UndoCase{.name = "ExeWithItsBytesBackButNotItsTime",
                 .installs = {kTypical},
                 .after =
                     [](const fs::path& dir) {
                       write_file(dir / "Fallout2.exe", sample_exe_bytes());
                       set_modified(dir / "Fallout2.exe", kOtherTime);
                     },
                 .summary = kTypicalSummary,
                 .result = kTypicalResult},
        // A ddraw.ini without [Main] gets no entry, and an empty one
        // neither, yet the rewrite writes each anew: its time comes back.
        UndoCase{
            .name = "DdrawIniWithoutMainGetsItsTimeBack",
            .before =
                [](const fs::path& dir) {
                  write_file(dir / "ddraw.ini",
                             ";sfall configuration\r\n[Sound]\r\n"
                             "NumSoundBuffers=4\r\n");
                },
            .installs = {kTypical},
            .summary = kUndoStartLine + added_to_remove(13) + kExeToPutBackLine,
            .result = added_removed(13) + added_folders_removed(6) +
                      kExePutBackLine + kBackupRemovedLine + kDone +
                      kUninstalledLine},
        UndoCase{
            .name = "EmptyDdrawIniGetsItsTimeBack",
            .before =
                [](const fs::path& dir) { write_file(dir / "ddraw.ini", ""); },
            .installs = {kTypical},
            .summary = kUndoStartLine + added_to_remove(13) + kExeToPutBackLine,
            .result = added_removed(13) + added_folders_removed(6) +
                      kExePutBackLine + kBackupRemovedLine + kDone +
                      kUninstalledLine},
        // The player's ddraw.ini belongs to another user (the install and
        // the uninstall run as root): it comes back as that user's file.
        UndoCase{.name = "DdrawIniOfAnotherOwnerKeepsItsOwner",
                 .before =
                     [](const fs::path& dir) {
                       if (geteuid() == 0)
                         ASSERT_EQ(0, lchown((dir / "ddraw.ini").c_str(), 65534,
                                             65534));
                     },
                 .installs = {kTypical},
                 .summary = kTypicalSummary,
                 .result = kTypicalResult},
        // ddraw.ini a link to a file of another owner in a folder of the
        // game: the link stays, and the file it points at comes back with
        // its owner and time.
        UndoCase{
            .name = "LinkedDdrawIniOfAnotherOwnerKeepsItsOwner",
            .before =
                [](const fs::path& dir) {
                  fs::create_directory(dir / "sfall");
                  fs::rename(dir / "ddraw.ini", dir / "sfall" / "ddraw-1.ini");
                  fs::create_symlink("sfall/ddraw-1.ini", dir / "ddraw.ini");
                  if (geteuid() == 0)
                    ASSERT_EQ(0, lchown((dir / "sfall" / "ddraw-1.ini").c_str(),
                                        65534, 65534));
                },
            .installs = {kTypical},
            .summary = kTypicalSummary,
            .result = kTypicalResult},
        // The install made ddraw.ini; the uninstall removes it.
        UndoCase{.name = "DdrawIniTheInstallMadeIsRemoved",
                 .before =
                     [](const fs::path& dir) { fs::remove(dir / "ddraw.ini"); },
                 .installs = {kTypical},
                 .summary = kTypicalSummary,
                 .result = added_removed(13) + added_folders_removed(6) +
                           kExePutBackLine + kBackupRemovedLine +
                           kIniRemovedLine + kDone + kUninstalledLine}),
    [](const auto& info) { return std::string(info.param.name); });

// The uninstall after the typical run over the small sample puts the
// folder back as it was `before` the install, less the archive.
void expect_typical_undo(const fs::path& dir, const FolderSnapshot& before) {
  RunResult undo = run_in(dir, kUninstall, "y\n", false);
  EXPECT_TRANSCRIPT(undo.output,
                    kBanner + kTypicalSummary + kUndoQ + kTypicalResult);
  EXPECT_EQ(
      "", snapshot_changes(without(before, in_archive), folder_snapshot(dir)));
}

// Answers that do not undo: "n" (after letters that answer nothing) and the
// end of the input. Nothing changes, and the undo can still be done.
TEST(UndoAnswerTest, NoAndEndOfInputChangeNothing) {
  struct {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"n", "x\nY\nn\n",
       kUndoQ + kOops + kUndoQ + kOops + kUndoQ + kNothingChangedLine},
      {"end of input", "", unanswered(kUndoQ) + kNoAnswer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir game;
    const fs::path& dir = game.path();
    make_sample_game(dir);
    FolderSnapshot before = folder_snapshot(dir);
    install(dir, kTypical, false);
    FolderSnapshot installed = folder_snapshot(dir);

    RunResult undo = run_in(dir, kUninstall, c.input, false);

    EXPECT_TRANSCRIPT(undo.output, kBanner + kTypicalSummary + c.expected);
    EXPECT_EQ("", snapshot_changes(installed, folder_snapshot(dir)));
    expect_typical_undo(dir, before);
  }
}

// Installs that install nothing record nothing and leave no TOLMBack; the
// uninstall then has nothing to undo and asks nothing. Nor does it in a
// folder without Fallout2.exe.
TEST(UndoNothingTest, NothingInstalledNothingToUndo) {
  struct {
    const char* name;
    std::string install;  // empty: no install, and no game
  } cases[] = {
      {"exit at the menu", "e\n"},
      {"a pass installing nothing", "s\n" + category_input() + "n\nn\nq\n"},
      {"no Fallout2.exe", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir game;
    const fs::path& dir = game.path();
    if (!c.install.empty()) {
      make_sample_game(dir);
      install(dir, c.install, false);
    }
    FolderSnapshot installed = folder_snapshot(dir);
    EXPECT_FALSE(fs::exists(dir / "TOLMBack"));

    RunResult undo = run_in(dir, kUninstall, "y\n", false);

    EXPECT_TRANSCRIPT(undo.output, kBanner + kNothingToUndo);
    EXPECT_EQ("", snapshot_changes(installed, folder_snapshot(dir)));
  }
}

// Without Fallout2.exe the uninstall still puts back everything else; the
// backup stays, the only copy of the game left.
TEST(UndoNothingTest, WithoutFallout2ExeTheRestIsUndone) {
  ScratchDir game;
  const fs::path& dir = game.path();
  make_sample_game(dir);
  FolderSnapshot before = folder_snapshot(dir);
  install(dir, kTypical, false);
  fs::remove(dir / "Fallout2.exe");
  FolderSnapshot installed = folder_snapshot(dir);

  RunResult undo = run_in(dir, kUninstall, "y\n", false);

  EXPECT_TRANSCRIPT(undo.output,
                    kBanner + kUndoStartLine + added_to_remove(13) +
                        kExeMissingLine + kIniToPutBackLine + kUndoQ +
                        added_removed(13) + added_folders_removed(6) +
                        kIniPutBackLine + kDone + kLeftKeptLine);
  FolderSnapshot expected = without(before, in_archive);
  expected.erase("Fallout2.exe");
  expected["TOLMBack.exe"] = installed.at("TOLMBack.exe");
  EXPECT_EQ(
      "", snapshot_changes(expected, without(folder_snapshot(dir), in_record)));
}

// The modification time of each file the uninstall puts back or leaves,
// Fallout2.exe's included, is the one it had before the install: the
// player's files of other mods (some read-only), the patched game, the
// rewritten ddraw.ini, and the files the install never touched.
TEST(UndoTimeTest, EveryFileHasItsModificationTimeBack) {
  ScratchDir game;
  const fs::path& dir = game.path();
  make_sample_game(dir, kOverOtherMods);
  // Whole seconds long ago, a different one for each file, so that a time
  // taken from another file or from the clock shows.
  std::map<std::string, fs::file_time_type> times;
  fs::file_time_type when =
      fs::file_time_type::clock::now() - std::chrono::hours(24 * 3000);
  when = std::chrono::floor<std::chrono::seconds>(when);
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(dir)) {
    std::string path = fs::relative(entry.path(), dir).generic_string();
    if (!entry.is_regular_file() || in_archive(path))
      continue;
    when += std::chrono::seconds(7);
    fs::last_write_time(entry.path(), when);
    times[path] = when;
  }
  ASSERT_TRUE(times.count("Fallout2.exe"));
  ASSERT_TRUE(times.count("ddraw.ini"));
  ASSERT_TRUE(times.count("data/proto/items/00000001.PRO"));
  install(dir, kTypical, false);
  ASSERT_NE(times.at("Fallout2.exe"),
            fs::last_write_time(dir / "Fallout2.exe"));

  RunResult undo = run_in(dir, kUninstall, "y\n", false);

  ASSERT_NE(std::string::npos, undo.output.find(kUninstalledLine))
      << undo.output;
  for (const auto& [path, time] : times) {
    std::error_code ec;
    EXPECT_EQ(time, fs::last_write_time(dir / path, ec)) << path;
    EXPECT_FALSE(ec) << path;
  }
}

// Removals that fail among ones that work: with data\proto\items made
// read-only for the player, its files stay and every other folder's
// added files go. Each count and each name the uninstall gives is the
// one the folder shows: a failed removal is never counted as done, and
// a done one never named as left.
TEST(UndoCountTest, EachRemovalIsCountedWhereItHappened) {
  if (!nobody_possible())
    GTEST_SKIP() << "the read-only folder needs a run as nobody";
  ScratchDir game;
  const fs::path& dir = game.path();
  make_sample_game(dir, kOverOtherMods);
  FolderSnapshot before = folder_snapshot(dir);
  give_to_nobody(dir);
  install(dir, kTypical, true);
  FolderSnapshot installed = folder_snapshot(dir);
  fs::path items = dir / "data/proto/items";
  fs::permissions(items, fs::perms(0555));
  RunResult undo = run_in(dir, kUninstall, "y\n", true);
  fs::permissions(items, fs::perms(0755));
  // The files the install added, and which of them are still there.
  int added = 0, stayed = 0;
  std::string named_wrongly;
  for (const auto& [path, item] : installed) {
    if (before.count(path) || item.find(" folder") != std::string::npos ||
        in_archive(path) || in_record(path) || path.rfind("data/", 0) != 0)
      continue;
    ++added;
    std::string windows = path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    bool there = fs::exists(dir / path);
    stayed += there;
    bool named = undo.output.find("Left as it is: " + windows + " (") !=
                 std::string::npos;
    if (named != there)
      named_wrongly += path + (there ? " stayed, not named\n" : " named\n");
  }
  ASSERT_GT(stayed, 0) << undo.output;
  ASSERT_LT(stayed, added) << undo.output;
  EXPECT_EQ("", named_wrongly) << undo.output;
  EXPECT_NE(std::string::npos, undo.output.find(added_removed(added - stayed)))
      << undo.output;
  EXPECT_EQ(std::string::npos, undo.output.find(kUninstalledLine))
      << undo.output;
}

// When the lock of TOLMBack cannot be taken (no other installer holds it,
// it cannot be made at all), the uninstall says so, asks nothing and
// changes nothing: without the lock an install could start in the middle.
TEST(UndoLockTest, LockThatCannotBeTakenChangesNothing) {
  struct {
    const char* name;
    bool as_nobody;
    // Makes the lock impossible after the install.
    std::function<void(const fs::path&)> block;
  } cases[] = {
      {"the lock's name taken by a folder", false,
       [](const fs::path& back) {
         fs::remove(back / "lock");
         fs::create_directory(back / "lock");
       }},
      {"no lock file and TOLMBack closed to the player", true,
       [](const fs::path& back) {
         fs::remove(back / "lock");
         fs::permissions(back,
                         fs::perms::owner_write | fs::perms::group_write |
                             fs::perms::others_write,
                         fs::perm_options::remove);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_nobody && !nobody_possible()) {
      std::cout << "skipped (needs a run as nobody): " << c.name << "\n";
      continue;
    }
    ScratchDir game;
    const fs::path& dir = game.path();
    make_sample_game(dir, kOverOtherMods);
    if (c.as_nobody)
      give_to_nobody(dir);
    install(dir, kTypical, c.as_nobody);
    c.block(dir / "TOLMBack");
    FolderSnapshot installed = folder_snapshot(dir);

    RunResult undo = run_in(dir, kUninstall, "y\n", c.as_nobody);

    EXPECT_TRANSCRIPT(undo.output, kBanner + kLockFailed);
    EXPECT_EQ("", snapshot_changes(installed, folder_snapshot(dir)));
  }
}

// An installer started in the background with its input on a pipe, so that
// it waits at a question until the test answers. Under Wine it is started
// again, once, when Wine could not start it, as run_installer_in does
// (died_in_wine_start_up): the first try printed nothing but Wine's own
// start-up failure lines (or nothing at all) and ended with status 1, so
// nothing of it ran; the answers typed so far are typed again. Any other
// end is the test's.
class BackgroundRun {
 public:
  // The installer under test, or the native `binary` by itself.
  BackgroundRun(const fs::path& game,
                const std::vector<std::string>& args,
                const char* native_binary = nullptr)
      : game_(game),
        words_(native_binary != nullptr
                   ? std::vector<std::string>{native_binary}
                   : runner_words()),
        under_wine_(native_binary == nullptr && running_windows_build()) {
    words_.insert(words_.end(), args.begin(), args.end());
    start();
  }

  ~BackgroundRun() { stop(); }

  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // Waits until the output holds `text`; false when the run ended first
  // or a minute went by.
  bool wait_for(const std::string& text) {
    for (Deadline deadline(kTimeout); !deadline.passed();) {
      if (output_.find(text) != std::string::npos)
        return true;
      if (over(deadline))
        return output_.find(text) != std::string::npos;
    }
    return false;
  }

  // Types `input`, ends the input, waits for the run's end and returns all
  // it printed.
  std::string finish(const std::string& input) {
    typed_ += input;
    if (!type(input))
      ADD_FAILURE() << "the answers could not be typed";
    close(in_);
    in_ = -1;
    for (Deadline deadline(kTimeout); !deadline.passed();) {
      if (over(deadline)) {
        EXPECT_EQ(0, exit_status_) << output_;
        return output_;
      }
    }
    ADD_FAILURE() << "the run in the background did not end";
    return output_;
  }

  const std::string& output() const { return output_; }

 private:
  static constexpr long kPollMs = 50;
  static constexpr std::chrono::minutes kTimeout{1};

  void start() {
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0)
      abort();
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      if (chdir(game_.c_str()) != 0)
        _exit(127);
      dup2(in_pipe[0], 0);
      dup2(out_pipe[1], 1);
      dup2(out_pipe[1], 2);
      for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]})
        close(fd);
      std::vector<char*> argv;
      for (std::string& word : words_)
        argv.push_back(word.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    setpgid(pid_, pid_);
    close(in_pipe[0]);
    close(out_pipe[1]);
    in_ = in_pipe[1];
    out_ = out_pipe[0];
    output_ended_ = false;
    exit_status_ = -1;
  }

  void stop() {
    if (in_ >= 0)
      close(in_);
    in_ = -1;
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    close(out_);
    out_ = -1;
  }

  bool type(const std::string& input) {
    return input.empty() || write(in_, input.data(), input.size()) ==
                                static_cast<ssize_t>(input.size());
  }

  // Reads what comes within a poll's time, or until `deadline`: the number
  // of bytes, 0 when none came, -1 at the output's end.
  ssize_t read_some(const Deadline& deadline) {
    if (output_ended_) {
      // Only the end of the process is still to come.
      std::this_thread::sleep_for(
          std::chrono::milliseconds(deadline.left_ms(1)));
      return -1;
    }
    pollfd fd{out_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(deadline.left_ms(kPollMs))) <= 0)
      return 0;
    char buffer[4096];
    ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) {
      output_ended_ = true;
      return -1;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\r')
        output_ += buffer[i];
    }
    return n;
  }

  // One step of the wait for the run's end: reads what comes; true once
  // the run has ended and nothing more comes, even when a helper it left
  // behind (such as Wine's server) keeps the output open, unless it was
  // started again. Its exit status is then known (-1 when it did not exit).
  bool over(const Deadline& deadline) {
    if (read_some(deadline) > 0)
      return false;
    if (pid_ > 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
      }
      // What it printed just before its end is read first.
      return false;
    }
    return !started_again();
  }

  // After the run has ended: starts it once more, with what was typed so
  // far, when Wine could not start it; true when it did.
  bool started_again() {
    if (!under_wine_ || started_again_ ||
        !died_in_wine_start_up(output_, exit_status_))
      return false;
    started_again_ = true;
    std::cerr << "Wine could not start the run in the background (status "
                 "1), which printed "
              << (output_.empty() ? "nothing\n" : "only:\n" + output_)
              << "so it is started once more\n";
    bool input_ended = in_ < 0;
    stop();
    output_.clear();
    start();
    if (!type(typed_))
      ADD_FAILURE() << "the answers could not be typed again";
    if (input_ended) {
      close(in_);
      in_ = -1;
    }
    return true;
  }

  fs::path game_;
  std::vector<std::string> words_;
  bool under_wine_;
  bool started_again_ = false;
  std::string typed_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool output_ended_ = false;
  int exit_status_ = -1;
  std::string output_;
};

// While one installer waits at a question, a second one in the same
// folder says that another is running and changes nothing.
void expect_second_locked_out(const fs::path& dir,
                              BackgroundRun& first,
                              const std::string& question,
                              const std::vector<std::string>& second_args) {
  ASSERT_TRUE(first.wait_for(question)) << first.output();
  FolderSnapshot waiting = folder_snapshot(dir);
  RunResult second = run_in(dir, second_args, kTypical, false);
  EXPECT_TRANSCRIPT(second.output, kBanner + kLockedOut);
  EXPECT_EQ("", snapshot_changes(waiting, folder_snapshot(dir)));
}

TEST(TwoInstallersTest, InstallWhileAnInstallWaits) {
  ScratchDir game;
  const fs::path& dir = game.path();
  make_sample_game(dir);
  FolderSnapshot before = folder_snapshot(dir);
  BackgroundRun first(dir, kInstall);
  expect_second_locked_out(dir, first, kMenu.substr(0, kMenu.size() - 1),
                           kInstall);
  // The first goes on as if alone: exit, with nothing recorded.
  EXPECT_TRANSCRIPT(first.finish("e\n"), kBanner + kMenu);
  EXPECT_EQ("", snapshot_changes(before, folder_snapshot(dir)));
}

TEST(TwoInstallersTest, UninstallWhileAnInstallWaits) {
  ScratchDir game;
  const fs::path& dir = game.path();
  make_sample_game(dir);
  FolderSnapshot before = folder_snapshot(dir);
  install(dir, kTypical, false);
  {
    BackgroundRun first(dir, kInstall);
    expect_second_locked_out(dir, first, kMenu.substr(0, kMenu.size() - 1),
                             kUninstall);
    EXPECT_TRANSCRIPT(first.finish(""),
                      kBanner + unanswered(kMenu) + kNoAnswer);
  }
  expect_typical_undo(dir, before);
}

TEST(TwoInstallersTest, InstallWhileAnUninstallWaits) {
  ScratchDir game;
  const fs::path& dir = game.path();
  make_sample_game(dir);
  FolderSnapshot before = folder_snapshot(dir);
  install(dir, kTypical, false);
  lay_out_archive_again(dir, false);
  BackgroundRun first(dir, kUninstall);
  expect_second_locked_out(dir, first, unanswered(kUndoQ), kInstall);
  // The first goes on as if alone.
  EXPECT_TRANSCRIPT(first.finish("y\n"),
                    kBanner + kTypicalSummary + kUndoQ + kTypicalResult);
  EXPECT_EQ("", snapshot_changes(before, folder_snapshot(dir)));
}

// The native build and the Windows one under Wine, in one game folder on
// Linux, exclude each other too: Wine takes a system lock for the Windows
// build's lock.
TEST(TwoInstallersTest, NativeAndWindowsBuildsExcludeEachOther) {
  const char* native = getenv("TOLM_NATIVE_BINARY");
  if (!running_windows_build() || native == nullptr)
    GTEST_SKIP() << "needs the Windows build under Wine and the native one";
  ScratchDir game;
  const fs::path& dir = game.path();
  make_sample_game(dir);
  FolderSnapshot before = folder_snapshot(dir);
  const std::string menu = kMenu.substr(0, kMenu.size() - 1);
  {
    BackgroundRun first(dir, kInstall, native);
    expect_second_locked_out(dir, first, menu, kInstall);
    EXPECT_TRANSCRIPT(first.finish("e\n"), kBanner + kMenu);
  }
  {
    BackgroundRun first(dir, kInstall);
    ASSERT_TRUE(first.wait_for(menu)) << first.output();
    BackgroundRun second(dir, kInstall, native);
    EXPECT_TRANSCRIPT(second.finish(kTypical), kBanner + kLockedOut);
    EXPECT_TRANSCRIPT(first.finish("e\n"), kBanner + kMenu);
  }
  EXPECT_EQ("", snapshot_changes(before, folder_snapshot(dir)));
}

// Kills: the main job over a game with files of other mods, killed at
// moments spread over its work, then the uninstall; and the uninstall
// killed, then the uninstall again. Each time the folder must come back as
// it was before the install, less what the install removed of the archive.

// A medium archive over a game with 200 files of other mods: large enough
// that the kills land inside the steps, small enough for a quick test.
// Under Wine, where each run takes seconds, the small sample over files of
// other mods, and fewer moments.
constexpr SampleSize kMediumOverOtherMods = {
    .item_files = 400,
    .critter_files = 200,
    .sound_files = 20,
    .sound_file_bytes = 30 * 1024,
    .ddraw_ini_bytes = 20 * 1024,
    .other_mod_files = 200,
};

// What a kill condition sees of the run.
struct Moment {
  const fs::path& game;
  const std::string& output;
  long elapsed_us;
};

using KillCondition = std::function<bool(const Moment&)>;

struct KillCase {
  std::string name;
  KillCondition when;
};

// A run that asks `when` at each moment and is killed once it says true.
RunResult run_until(const fs::path& game,
                    const std::vector<std::string>& args,
                    const std::string& input,
                    bool as_nobody,
                    const KillCondition& when) {
  RunOptions options;
  options.args = args;
  options.input = input;
  options.as_nobody = as_nobody;
  TestClock::time_point start = TestClock::now();
  options.kill_when = [&](const std::string& output) {
    return when(Moment{game, output, microseconds_since(start)});
  };
  RunResult result = run_installer_in(game, options);
  EXPECT_FALSE(result.timed_out);
  return result;
}

// A fresh game of the kill tests, nobody's when runs can be nobody's.
void lay_out_kill_game(const fs::path& dir, bool as_nobody) {
  make_sample_game(
      dir, running_windows_build() ? kOverOtherMods : kMediumOverOtherMods);
  if (as_nobody)
    give_to_nobody(dir);
}

// The game of the kill tests before the install.
FolderSnapshot kill_game_before(bool as_nobody) {
  ScratchDir fresh;
  lay_out_kill_game(fresh.path(), as_nobody);
  return folder_snapshot(fresh.path());
}

// The last line of a text, without its line break: to find a line in the
// output as it comes (Windows line breaks under Wine), and to show where a
// kill landed.
std::string last_line(const std::string& text) {
  std::string lines = text.substr(0, text.find_last_not_of("\r\n") + 1);
  return lines.substr(lines.rfind('\n') + 1);
}

// Where kills are aimed: at each of `lines` of the output (in the order
// the run shows them), halfway between each two of them, at the `moments`
// given, and at equal steps of time from the first line (or the start) to
// the end of the run. The times are taken from a full run.
struct Marks {
  std::vector<std::string> lines;
  std::vector<KillCase> moments;
  int time_steps = 8;
  bool halfway = true;
};

std::vector<KillCase> kill_cases(
    const Marks& marks,
    const std::function<RunResult(const KillCondition&)>& full_run) {
  std::vector<long> seen(marks.lines.size(), -1);
  long end = 0;
  full_run([&](const Moment& m) {
    for (size_t i = 0; i < marks.lines.size(); ++i) {
      if (seen[i] < 0 &&
          m.output.find(last_line(marks.lines[i])) != std::string::npos)
        seen[i] = m.elapsed_us;
    }
    end = m.elapsed_us;
    return false;
  });
  std::vector<KillCase> cases = marks.moments;
  for (size_t i = 0; i < marks.lines.size(); ++i) {
    std::string line = last_line(marks.lines[i]);
    EXPECT_GE(seen[i], 0) << "the full run never showed " << line;
    cases.push_back({"at \"" + line + "\"", [line](const Moment& m) {
                       return m.output.find(line) != std::string::npos;
                     }});
    if (marks.halfway && i + 1 < marks.lines.size() && seen[i] >= 0 &&
        seen[i + 1] >= 0) {
      long at = (seen[i] + seen[i + 1]) / 2;
      cases.push_back({"halfway to \"" + last_line(marks.lines[i + 1]) + "\"",
                       [at](const Moment& m) { return m.elapsed_us >= at; }});
    }
  }
  long from = seen.empty() ? 0 : std::max(0L, seen[0]);
  for (int step = 1; step < marks.time_steps; ++step) {
    long at = from + (end - from) * step / marks.time_steps;
    cases.push_back({"after " + std::to_string(at) + " us",
                     [at](const Moment& m) { return m.elapsed_us >= at; }});
  }
  return cases;
}

// A kill when `file` of the game folder comes to be (or, with `gone`, to
// be no more).
KillCase when_file(const std::string& name,
                   const fs::path& file,
                   bool gone = false) {
  return {name, [file, gone](const Moment& m) {
            return fs::exists(m.game / file) != gone;
          }};
}

// The first (or last) file of the archive's `source` folder that the
// install adds to the game's `target` folder, by the snapshot `before` it.
std::string added_file(const FolderSnapshot& before,
                       const std::string& source,
                       const std::string& target,
                       bool last) {
  std::string found;
  for (const auto& [path, item] : before) {
    if (path.rfind(source + "/", 0) != 0)
      continue;
    std::string name = path.substr(source.size() + 1);
    if (name.find('/') == std::string::npos &&
        !before.count(target + "/" + name)) {
      found = target + "/" + name;
      if (!last)
        break;
    }
  }
  EXPECT_FALSE(found.empty()) << "no file added from " << source;
  return found;
}

// The folder after an uninstall: as `before` less the archive, of which
// only what the install had not yet removed may be left, unchanged.
void expect_back_as_before(const FolderSnapshot& before, const fs::path& dir) {
  FolderSnapshot now = folder_snapshot(dir);
  EXPECT_EQ("", snapshot_changes(without(before, in_archive),
                                 without(now, in_archive)));
  for (const auto& [path, item] : now) {
    if (in_archive(path)) {
      auto it = before.find(path);
      EXPECT_TRUE(it != before.end() && it->second == item)
          << "archive's " << path << " is not as it was";
    }
  }
}

// The uninstall after a kill: everything undone, or nothing to undo.
void uninstall_after_kill(const fs::path& dir, bool as_nobody) {
  RunResult undo = run_in(dir, kUninstall, "y\n", as_nobody);
  bool nothing = undo.output == kBanner + kNothingToUndo;
  EXPECT_TRUE(nothing || last_line(undo.output) + "\n" == kUninstalledLine)
      << undo.output;
  std::cout << "  then the uninstall: " << last_line(undo.output) << "\n";
}

// Runs `args` with `input` in a game made by `prepare`, killed at each of
// the moments of `marks`, then the uninstall: the folder is back as it was
// `before` the install.
void kill_then_undo(const std::function<void(const fs::path&)>& prepare,
                    const std::vector<std::string>& args,
                    const std::string& input,
                    const Marks& marks,
                    const FolderSnapshot& before,
                    bool as_nobody) {
  std::vector<KillCase> cases =
      kill_cases(marks, [&](const KillCondition& when) {
        ScratchDir game;
        prepare(game.path());
        RunResult full = run_until(game.path(), args, input, as_nobody, when);
        EXPECT_EQ(0, full.exit_status) << full.output;
        return full;
      });
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir game;
    prepare(game.path());
    RunResult killed = run_until(game.path(), args, input, as_nobody, c.when);
    std::string changes =
        snapshot_changes(without(before, in_archive),
                         without(folder_snapshot(game.path()), in_archive));
    std::cout << args[0] << " killed " << c.name << ": after \""
              << last_line(killed.output) << "\""
              << (killed.exit_status == 0 ? " (the run had ended)" : "") << ", "
              << std::count(changes.begin(), changes.end(), '\n')
              << " paths not as before\n";
    uninstall_after_kill(game.path(), as_nobody);
    expect_back_as_before(before, game.path());
  }
}

TEST(UndoKillTest, InstallKilledAnywhereOverOtherModsThenUninstall) {
  bool nobody = nobody_possible();
  bool wine = running_windows_build();
  FolderSnapshot before = kill_game_before(nobody);
  Marks marks = {
      {kEverythingLine, kCrittersLine, kDravekCrittersLine, kAnimationsLine,
       kNinjaLine, kBackupMadeLine, kHackedLine, kDravekCrcLine, kSoundsLine,
       kFinalQ, kFarewell},
      {when_file("TOLMBack made", "TOLMBack"),
       // Files a copy is likely still writing.
       when_file("the first added item made",
                 added_file(before, "waa/all", "data/proto/items", false)),
       when_file(
           "the last added critter made",
           added_file(before, "critters/base", "data/proto/critters", true)),
       when_file(
           "the last added sound made",
           added_file(before, "sounds/sound/sfx", "data/sound/sfx", true)),
       when_file("TOLMBack.exe made", "TOLMBack.exe"),
       when_file("TEMP made", "TEMP")},
      wine ? 4 : 6,
      !wine};
  kill_then_undo([&](const fs::path& dir) { lay_out_kill_game(dir, nobody); },
                 kInstall, kTypical, marks, before, nobody);
}

// A copy killed after it took a read-only file's mark off and before it
// wrote into it (Windows' XCOPY does so) leaves the original's bytes
// without the mark: the uninstall gives the mark back from the saved
// original, and only then says the game is as it was.
TEST(UndoKillTest, ReadOnlyMarkTakenOffByAKilledCopyComesBack) {
  bool nobody = nobody_possible();
  ScratchDir game, fresh;
  lay_out_kill_game(game.path(), nobody);
  lay_out_kill_game(fresh.path(), nobody);
  FolderSnapshot before = folder_snapshot(game.path());
  install(game.path(), kTypical, nobody);
  int unmarked = 0;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(fresh.path() / "data")) {
    if (!entry.is_regular_file() || (entry.status().permissions() &
                                     fs::perms::owner_write) != fs::perms::none)
      continue;
    // Only the files the install wrote over.
    fs::path file = game.path() / fs::relative(entry.path(), fresh.path());
    if (read_file(file) == read_file(entry.path()))
      continue;
    fs::remove(file);
    write_file(file, read_file(entry.path()));
    fs::permissions(file,
                    entry.status().permissions() | fs::perms::owner_write);
    if (nobody)
      ASSERT_EQ(0, lchown(file.c_str(), 65534, 65534));
    ++unmarked;
  }
  ASSERT_GT(unmarked, 0) << "the install wrote over no read-only file";
  RunResult undo = run_in(game.path(), kUninstall, "y\n", nobody);
  EXPECT_EQ(kUninstalledLine, last_line(undo.output) + "\n") << undo.output;
  expect_back_as_before(before, game.path());
}

// The uninstall says what it did at its end, in one go: its moments are
// the steps of its work in the folder, and steps of time.
TEST(UndoKillTest, UninstallKilledAnywhereThenUninstallAgain) {
  bool nobody = nobody_possible();
  bool wine = running_windows_build();
  FolderSnapshot before = kill_game_before(nobody);
  Marks marks = {
      {},
      {when_file("TOLMBack.exe removed", "TOLMBack.exe", true),
       when_file(
           "the first added critter removed",
           added_file(before, "critters/base", "data/proto/critters", false),
           true),
       when_file("the last added sound removed",
                 added_file(before, "sounds/sound/sfx", "data/sound/sfx", true),
                 true),
       when_file("the originals removed", "TOLMBack/1", true),
       when_file("the record removed", "TOLMBack/record", true)},
      wine ? 6 : 10};
  kill_then_undo(
      [&](const fs::path& dir) {
        lay_out_kill_game(dir, nobody);
        install(dir, kTypical, nobody);
      },
      kUninstall, "y\n", marks, before, nobody);
}

}  // namespace
