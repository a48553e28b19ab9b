// Where Windows goes its own way: the archive's starter run by the real
// command processor (Windows build only), and game folders whose names
// differ in letter case, read-only files in the way of a copy, Windows
// line breaks in ddraw.ini and times in steps of 100 ns, which must come
// out the same on both builds.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "copied_files.h"
#include "dialogue_scripts.h"
#include "platform_helpers.h"
#include "run_program.h"
#include "sample_game.h"
#include "scratch_dir.h"
#include "test_clock.h"
#include "transcript.h"

namespace fs = std::filesystem;

namespace {

// The install-everything choice up to the critter variant question.
const std::string kEverything =
    kEverythingCopied + kCommonCrittersCopied + kCritterVariantQ;
// The attack cost patch up to its sfall entry, with the first backup.
const std::string kFirstPatch =
    kNinjaLine + "<copied 1>\n" + kBackupMadeLine + kHackedLine;
// The final question answered "q".
const std::string kQuit = kFinalQ + kFarewell;

std::set<std::string> entries_of(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec))
    names.insert(entry.path().filename().string());
  return names;
}

// The path Wine's programs see for a file of ours.
std::string wine_path(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).string();
  for (char& c : text) {
    if (c == '/')
      c = '\\';
  }
  return text;
}

TEST(StarterTest, InstallBatRunsTheInstallerInItsOwnFolder) {
  if (!running_windows_build())
    GTEST_SKIP() << "INSTALL.BAT needs the Windows command processor";
  std::string binary = installer_under_test();
  const char* starter = getenv("TOLM_INSTALL_BAT");
  ASSERT_TRUE(starter) << "TOLM_INSTALL_BAT names the archive's INSTALL.BAT";
  ScratchDir game;
  make_sample_game(game.path());
  fs::copy_file(binary, game.path() / "TOLM.EXE");
  fs::copy_file(starter, game.path() / "INSTALL.BAT");
  // The player starts it from anywhere, e.g. a file manager's folder.
  ScratchDir elsewhere;
  RunOptions options;
  options.program = "cmd";
  options.args = {"/c", wine_path(game.path() / "INSTALL.BAT")};
  options.input = "a r y y y q";

  RunResult run = run_installer_in(elsewhere.path(), options);

  EXPECT_EQ(0, run.exit_status);
  EXPECT_TRANSCRIPT(
      run.output, kBanner + kMenu + kEverything + kDravekCrittersLine +
                      "<copied 2>\n" + kDone + kAnimationsQ + kAnimationsLine +
                      "<copied 1>\n<copied 1>\n<copied 1>\n" + kDone +
                      kAttackCostQ + kFirstPatch + kDravekCrcLine + kDone +
                      kSoundsQ + kSoundsLine + "<copied 2>\n" + kDone + kQuit);
  const fs::path& dir = game.path();
  EXPECT_EQ(
      (std::set<std::string>{"Fallout2.exe", "INSTALL.BAT", "TOLM.EXE",
                             "TOLMBack", "TOLMBack.exe", "data", "ddraw.ini"}),
      entries_of(dir));
  EXPECT_TRUE(entries_of(elsewhere.path()).empty());
  expect_files(dir / "data" / "proto" / "items",
               copies_of({"waa/all", "waa/anims"}));
  expect_files(dir / "data" / "proto" / "critters",
               copies_of({"critters/base", "critters/dravek"}));
  expect_files(dir / "data" / "sound" / "sfx", copies_of({"sounds/sound/sfx"}));
  EXPECT_EQ("", first_difference(sample_exe_bytes(),
                                 read_file(dir / "TOLMBack.exe")));
  EXPECT_EQ("", first_difference(patched_exe_bytes(),
                                 read_file(dir / "Fallout2.exe")));
  EXPECT_EQ(sample_ddraw_ini_with_entry("ExtraCRC=0xe75aa121"),
            read_file(dir / "ddraw.ini"));
}

// Windows finds "Fallout2.exe", "ddraw.ini" and "data\proto\items" whatever
// their letter case; the native build must write into the same files.
TEST(LetterCaseTest, GameFilesSpelledInCapitalsAreTheOnesChanged) {
  ScratchDir game;
  const fs::path& dir = game.path();
  make_sample_game(dir);
  fs::rename(dir / "Fallout2.exe", dir / "FALLOUT2.EXE");
  fs::rename(dir / "ddraw.ini", dir / "DDRAW.INI");
  write_file(dir / "DATA" / "PROTO" / "ITEMS" / "00000001.PRO", "old\r\n");
  RunOptions options;
  options.input = "a m y n q";

  RunResult run = run_installer_in(dir, options);

  EXPECT_EQ(0, run.exit_status);
  EXPECT_TRANSCRIPT(run.output, kBanner + kMenu + kEverything +
                                    kMegamodCrittersLine + "<copied 2>\n" +
                                    kDone + kAttackCostQ + kFirstPatch +
                                    kMegamodCrcLine + kDone + kSoundsQ + kQuit);
  EXPECT_EQ((std::set<std::string>{"DATA", "DDRAW.INI", "FALLOUT2.EXE",
                                   "TOLMBack", "TOLMBack.exe"}),
            entries_of(dir));
  // A missing folder is made with the spelling of the command line.
  EXPECT_EQ((std::set<std::string>{"ITEMS", "critters"}),
            entries_of(dir / "DATA" / "PROTO"));
  expect_files(dir / "DATA" / "PROTO" / "ITEMS", copies_of({"waa/all"}));
  expect_files(dir / "DATA" / "PROTO" / "critters",
               copies_of({"critters/base", "critters/megamod"}));
  EXPECT_EQ("", first_difference(sample_exe_bytes(),
                                 read_file(dir / "TOLMBack.exe")));
  EXPECT_EQ("", first_difference(patched_exe_bytes(),
                                 read_file(dir / "FALLOUT2.EXE")));
  EXPECT_EQ(sample_ddraw_ini_with_entry("ExtraCRC=0xeb26b9d7"),
            read_file(dir / "DDRAW.INI"));
}

// A read-only item file of an earlier install is overwritten, as
// XCOPY /R does on Windows. Run as nobody: root could write it anyway.
TEST(ReadOnlyTest, ReadOnlyItemFileOfThePlayerIsOverwritten) {
  SKIP_UNLESS_AS_NOBODY();
  ScratchDir game;
  const fs::path& dir = game.path();
  make_sample_game(dir);
  fs::path old_file = dir / "data" / "proto" / "items" / "00000017.PRO";
  write_file(old_file, "old\r\n");
  // On Windows the player owns the game folder; so does nobody here.
  ASSERT_TRUE(give_to_nobody(dir));
  mark_read_only(old_file);
  RunOptions options;
  options.as_nobody = true;
  options.input = "a n n n q";

  RunResult run = run_installer_in(dir, options);

  EXPECT_EQ(0, run.exit_status);
  EXPECT_TRANSCRIPT(run.output, kBanner + kMenu + kEverything + kAttackCostQ +
                                    kSoundsQ + kQuit);
  expect_files(dir / "data" / "proto" / "items", copies_of({"waa/all"}));
  EXPECT_EQ(
      (std::set<std::string>{"Fallout2.exe", "TOLMBack", "data", "ddraw.ini"}),
      entries_of(dir));
}

// How many entries `dir` holds (none when it is not there).
size_t entry_count(const fs::path& dir) {
  size_t count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec))
    ++count;
  return count;
}

// The running processes (zombies aside) of the Wine prefix `prefix` whose
// program name holds `name` in any letter case, by their command lines;
// only those of one run, in its process group `group` or working in its
// game folder `game`, since other tests run beside it.
std::vector<std::string> running_in_prefix(const std::string& prefix,
                                           int group,
                                           const fs::path& game,
                                           const std::string& name) {
  auto lower = [](std::string text) {
    for (char& c : text)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path& process = it->path();
    std::string stat = read_file(process / "stat");
    size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || stat.size() < name_end + 3 ||
        stat[name_end + 2] == 'Z')
      continue;
    // After the state: the parent, then the process group.
    std::istringstream fields(stat.substr(name_end + 2));
    std::string state;
    int parent = 0, its_group = -1;
    fields >> state >> parent >> its_group;
    std::error_code no_folder;
    fs::path folder = fs::read_symlink(process / "cwd", no_folder);
    if (its_group != group && (no_folder || folder != game))
      continue;
    std::string command = read_file(process / "cmdline");
    std::string program = command.substr(0, command.find('\0'));
    std::replace(command.begin(), command.end(), '\0', ' ');
    std::string environment = read_file(process / "environ");
    if (lower(program).find(lower(name)) != std::string::npos &&
        environment.find(std::string("WINEPREFIX=") + prefix + '\0') !=
            std::string::npos)
      found.push_back(command);
  }
  return found;
}

// Killed during a long XCOPY, the installer takes the command processor and
// XCOPY with it: the system ends them as soon as it has seen the installer
// end (a moment, in which a file or two may still be written), well before
// the copy could have ended, and nothing is copied after that.
TEST(KilledInstallerTest, NoCopyGoesOnBehindIt) {
  if (!running_windows_build())
    GTEST_SKIP() << "the native build copies by itself, in its own process";
  const char* prefix = getenv("WINEPREFIX");
  ASSERT_TRUE(prefix != nullptr) << "WINEPREFIX";
  ScratchDir game;
  // Some 3,000 files in the everything folder: seconds of copying.
  make_sample_game(game.path(), SampleSize{.item_files = 6000});
  const fs::path items = game.path() / "data" / "proto" / "items";
  const size_t all_files = entry_count(game.path() / "waa" / "all");
  size_t at_kill = 0, ended = 0, later = 0;
  std::vector<std::string> left;
  RunOptions options;
  options.input = "a\n";
  options.kill_when = [&](const std::string&) {
    return entry_count(items) >= 20;
  };
  options.after_kill = [&](int group) {
    at_kill = entry_count(items);
    fs::path folder = fs::canonical(game.path());
    for (Deadline deadline(std::chrono::seconds(10));;) {
      left = running_in_prefix(prefix, group, folder, "xcopy");
      if (left.empty() || deadline.passed())
        break;
      usleep(20 * 1000);
    }
    ended = entry_count(items);
    sleep(2);
    later = entry_count(items);
  };
  RunResult run = run_installer_in(game.path(), options);
  EXPECT_EQ(-1, run.exit_status) << "the installer was killed";
  EXPECT_TRUE(left.empty()) << "still running: " << left.front();
  EXPECT_LT(ended, all_files) << "the copy went on to its end";
  EXPECT_EQ(ended, later) << "files were copied after XCOPY was ended";
  std::cout << "killed with " << at_kill << " of " << all_files
            << " files copied; " << ended << " when XCOPY had ended, " << later
            << " two seconds later\n";
}

// Windows keeps a file's time in steps of 100 ns: the uninstall gives
// Fallout2.exe, ddraw.ini and another mod's file the very time each had,
// its fraction of a second included.
TEST(FileTimeTest, TimesComeBackToThe100Nanoseconds) {
  ScratchDir game;
  const fs::path& dir = game.path();
  make_sample_game(dir, SampleSize{.other_mod_files = 3});
  const char* files[] = {"Fallout2.exe", "ddraw.ini",
                         "data/proto/items/00000001.PRO"};
  std::vector<fs::file_time_type> times;
  fs::file_time_type when = std::chrono::floor<std::chrono::seconds>(
      fs::file_time_type::clock::now() - std::chrono::hours(24 * 1000));
  for (const char* file : files) {
    ASSERT_TRUE(fs::is_regular_file(dir / file)) << file;
    // A different fraction for each, down to its last 100 ns.
    when += std::chrono::seconds(5) +
            std::chrono::nanoseconds(123456700 + 100 * times.size());
    fs::last_write_time(dir / file, when);
    times.push_back(when);
  }
  run_expecting_success(dir, {"install"}, "a\nr\ny\ny\ny\n");
  ASSERT_NE(times[0], fs::last_write_time(dir / "Fallout2.exe"));

  RunResult undo = run_expecting_success(dir, {"uninstall"}, "y\n");

  EXPECT_NE(std::string::npos, undo.output.find(kUninstalledLine))
      << undo.output;
  for (size_t i = 0; i < times.size(); ++i) {
    std::error_code ec;
    EXPECT_EQ(
        times[i].time_since_epoch().count(),
        fs::last_write_time(dir / files[i], ec).time_since_epoch().count())
        << files[i];
  }
}

}  // namespace
