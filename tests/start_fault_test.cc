// Installs whose command lines cannot all be started, as the start of a
// command processor can fail (under Wine about one start in 5,000 dies in
// Wine's own start-up; on Windows security software may block it): a line
// that did not start is tried again, three tries in all; a copy that never
// ran is said in the place of its "Done!", the undo record knows it did not
// run, and the final "q" keeps the archive. Also what the installer checks
// after a line that did run: the copy's targets, the removal's folder.
//
// The starts fail as tests/start_faults.h says. The native build is tested
// through its twin with a fault hook (TOLM_FAULTY_BINARY); TOLM.EXE under
// Wine is started through the stand-in command processor (TOLM_FLAKY_CMD).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "copied_files.h"
#include "dialogue_scripts.h"
#include "folder_snapshot.h"
#include "run_program.h"
#include "sample_game.h"
#include "scratch_dir.h"
#include "transcript.h"

namespace fs = std::filesystem;

namespace {

// Everything, Dravek's critters, the animations, the patch, the sounds,
// then quit and clean up.
const std::string kTypical = "a\nr\ny\ny\ny\nq\n";

// The copies of the typical run, each as the dialogue shows it when it was
// made.
const std::string kDravekCopied = kDravekCrittersLine + "<copied 2>\n" + kDone;
const std::string kAnimationsCopied =
    kAnimationsLine + "<copied 1>\n<copied 1>\n<copied 1>\n" + kDone;
const std::string kPatched = kNinjaLine + "<copied 1>\n" + kBackupMadeLine +
                             kHackedLine + kDravekCrcLine + kDone;
const std::string kSoundsCopied = kSoundsLine + "<copied 2>\n" + kDone;
const std::string kTypicalRun =
    kBanner + kMenu + kEverythingCopied + kCommonCrittersCopied +
    kCritterVariantQ + kDravekCopied + kAnimationsQ + kAnimationsCopied +
    kAttackCostQ + kPatched + kSoundsQ + kSoundsCopied + kFinalQ + kFarewell;

// The command lines of the typical run, each started once: the pass's
// "cls", the seven copies into data, the backup, and on "q" the three
// folders and the marker file removed and "cls".
constexpr long long kTypicalStarts = 14;

// The sources of the typical run's copies, as the failure lines name them.
const std::string kAllSource = "waa\\all";
const std::string kBaseSource = "critters\\base";
const std::string kDravekSource = "critters\\dravek";
const std::vector<std::string> kAnimationNames = {
    "00000143.PRO", "00000287.PRO", "00000522.PRO"};
const std::string kAnimationsSource = "waa\\anims\\";
const std::string kSoundsSource = "sounds\\sound\\sfx";
const std::vector<std::string> kArchive = {"critters", "waa", "sounds",
                                           "fallout2.tolm"};

// Which starts of command lines fail in one run (tests/start_faults.h).
struct Faults {
  std::string starts;
  int one_in = 0;
  unsigned seed = 0;
  // Windows build: ComSpec names a program that is not there, so that no
  // start of the command processor succeeds at all.
  bool no_command_processor = false;
};

// Why the installer under test cannot have its starts fail here, or an
// empty text when it can.
std::string why_no_faults() {
  const char* hooked =
      getenv(running_windows_build() ? "TOLM_FLAKY_CMD" : "TOLM_FAULTY_BINARY");
  if (hooked != nullptr && *hooked != '\0')
    return "";
  return running_windows_build()
             ? "TOLM_FLAKY_CMD does not name the stand-in command processor"
             : "TOLM_FAULTY_BINARY does not name the installer with the "
               "fault hook (only the native build has one)";
}

#define SKIP_UNLESS_FAULTS()                             \
  do {                                                   \
    if (std::string why = why_no_faults(); !why.empty()) \
      GTEST_SKIP() << why;                               \
  } while (0)

// A path as the installer under test opens it: under Wine on drive Z:.
std::string installer_path(const fs::path& path) {
  std::string name = fs::absolute(path).string();
  if (!running_windows_build())
    return name;
  std::replace(name.begin(), name.end(), '/', '\\');
  return "Z:" + name;
}

// An environment variable for the runs started while it lives; none for an
// empty value.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (!value.empty())
      setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() { unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

struct FaultRun {
  RunResult result;
  // The starts of command lines that the run counted, failed ones included.
  long long starts = 0;
};

// Runs the installer in `game` with `faults`.
FaultRun run_with_faults(const fs::path& game,
                         const std::string& input,
                         const Faults& faults,
                         const std::vector<std::string>& args = {"install"},
                         int exit_status = 0) {
  ScratchDir scratch;
  fs::path counter = scratch.path() / "starts";
  ScopedVariable starts("TOLM_FAULT_STARTS", faults.starts);
  ScopedVariable one_in("TOLM_FAULT_ONE_IN",
                        faults.one_in > 0 ? std::to_string(faults.one_in) : "");
  ScopedVariable seed("TOLM_FAULT_SEED", std::to_string(faults.seed));
  ScopedVariable counted("TOLM_FAULT_COUNTER", installer_path(counter));
  ScopedVariable comspec("TOLM_FLAKY_COMSPEC",
                         faults.no_command_processor
                             ? installer_path(scratch.path() / "no-cmd.exe")
                             : "");
  RunOptions options;
  options.input = input;
  if (running_windows_build()) {
    options.program = getenv("TOLM_FLAKY_CMD");
    options.args = {"--start", installer_path(installer_under_test())};
    options.args.insert(options.args.end(), args.begin(), args.end());
  } else {
    options.program = getenv("TOLM_FAULTY_BINARY");
    options.args = args;
  }
  FaultRun run;
  run.result = run_installer_in(game, options);
  EXPECT_EQ(exit_status, run.result.exit_status) << run.result.output;
  EXPECT_FALSE(run.result.timed_out) << run.result.output;
  std::ifstream(counter) >> run.starts;
  return run;
}

// A run of the installer under test itself, without faults.
RunResult run_plain(const fs::path& game,
                    const std::string& input,
                    const std::vector<std::string>& args = {"install"}) {
  RunOptions options;
  options.input = input;
  options.args = args;
  RunResult result = run_installer_in(game, options);
  EXPECT_EQ(0, result.exit_status) << result.output;
  EXPECT_FALSE(result.timed_out) << result.output;
  return result;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// True when the undo record holds a sound line noting that `line` did not
// run.
bool record_says_not_run(const fs::path& game, const std::string& line) {
  return contains(read_file(game / "TOLMBack" / "record"),
                  " n\t" + line + "\n");
}

void expect_archive_kept(const fs::path& game, bool kept) {
  for (const std::string& name : kArchive)
    EXPECT_EQ(kept, fs::exists(game / name)) << name;
}

// The files in `folder` are exactly `expected`; with none expected the
// folder may also be missing.
void expect_files_or_none(const fs::path& folder,
                          const ExpectedCopies& expected) {
  if (expected.empty() && !fs::exists(folder))
    return;
  expect_files(folder, expected);
}

// The undo of whatever the installs left: the folder is back as it was in
// `before`, but for the archive's files when `archive_gone`.
void expect_uninstall_puts_back(const fs::path& game,
                                const FolderSnapshot& before,
                                bool archive_gone) {
  RunResult undo = run_plain(game, "y\n", {"uninstall"});
  EXPECT_TRUE(contains(undo.output, kUninstalledLine)) << undo.output;
  FolderSnapshot expected = before;
  if (archive_gone) {
    for (auto it = expected.begin(); it != expected.end();) {
      std::string top = it->first.substr(0, it->first.find('/'));
      bool in_archive =
          std::find(kArchive.begin(), kArchive.end(), top) != kArchive.end();
      it = in_archive ? expected.erase(it) : std::next(it);
    }
  }
  EXPECT_EQ("", snapshot_changes(expected, folder_snapshot(game)));
}

TEST(StartFaultTest, AStartThatFailsIsTriedAgainAndTheDialogueIsAsEver) {
  SKIP_UNLESS_FAULTS();
  ScratchDir game;
  make_sample_game(game.path());
  // The first "cls" once, the copy of everything twice, Dravek's critters
  // once.
  FaultRun run = run_with_faults(game.path(), kTypical, {.starts = "1,3,4,7"});
  EXPECT_TRANSCRIPT(run.result.output, kTypicalRun);
  EXPECT_EQ(kTypicalStarts + 4, run.starts);
  expect_files(game.path() / "data/proto/items",
               copies_of({"waa/all", "waa/anims"}));
  expect_files(game.path() / "data/proto/critters",
               copies_of({"critters/base", "critters/dravek"}));
  expect_files(game.path() / "data/sound/sfx", copies_of({"sounds/sound/sfx"}));
  expect_archive_kept(game.path(), false);
}

// The copy of everything never starts: its line says so instead of the
// blank line, no "Done!" claims it, the record notes it, and "q" keeps the
// archive. The animation files then go into a folder that is not there
// yet, which the installer makes first (XCOPY would ask what it is). The
// install is then made again from the same archive, and undone.
TEST(StartFaultTest, ACopyThatNeverStartsIsSaidAndCanBeMadeAgain) {
  SKIP_UNLESS_FAULTS();
  ScratchDir game;
  make_sample_game(game.path());
  FolderSnapshot before = folder_snapshot(game.path());
  FaultRun run = run_with_faults(game.path(), kTypical, {.starts = "2,3,4"});
  EXPECT_TRANSCRIPT(
      run.result.output,
      kBanner + kMenu + kEverythingLine + copy_not_started(kAllSource) + "\n" +
          kCommonCrittersCopied + kCritterVariantQ + kDravekCopied +
          kAnimationsQ + kAnimationsCopied + kAttackCostQ + kPatched +
          kSoundsQ + kSoundsCopied + kFinalQ + kSourcesKeptLine + kFarewell);
  // Three tries of the one line; no removal.
  EXPECT_EQ(kTypicalStarts + 2 - 4, run.starts);
  expect_files(game.path() / "data/proto/items", copies_of({"waa/anims"}));
  expect_files(game.path() / "data/proto/critters",
               copies_of({"critters/base", "critters/dravek"}));
  expect_archive_kept(game.path(), true);
  EXPECT_TRUE(record_says_not_run(
      game.path(), "XCOPY waa\\all\\*.* data\\proto\\items /K /I /Q /R /Y"));

  RunResult again = run_plain(game.path(), kTypical);
  EXPECT_TRANSCRIPT(again.output,
                    kBanner + kMenu + kEverythingCopied +
                        kCommonCrittersCopied + kCritterVariantQ +
                        kDravekCopied + kAnimationsQ + kAnimationsCopied +
                        kAttackCostQ + kNinjaLine + kBackupExistsLine +
                        kHackedLine + kDravekCrcLine + kDone + kSoundsQ +
                        kSoundsCopied + kFinalQ + kFarewell);
  expect_files(game.path() / "data/proto/items",
               copies_of({"waa/all", "waa/anims"}));
  expect_archive_kept(game.path(), false);
  expect_uninstall_puts_back(game.path(), before, true);
}

// No start succeeds: every copy says so, the backup is not made, so the
// executable is not patched, "cls" is passed over without a word, and the
// folder is as it was but for the record and the folder made for the
// animation files, which the uninstall takes back.
TEST(StartFaultTest, WhenNothingStartsEachCopySaysSoAndNothingIsClaimed) {
  SKIP_UNLESS_FAULTS();
  std::string all_animations = kAnimationsLine;
  for (const std::string& name : kAnimationNames)
    all_animations += copy_not_started(kAnimationsSource + name);
  const std::string kNothingStarted =
      kBanner + kMenu + kEverythingLine + copy_not_started(kAllSource) + "\n" +
      kCrittersLine + copy_not_started(kBaseSource) + "\n" + kCritterVariantQ +
      kDravekCrittersLine + copy_not_started(kDravekSource) + "\n" +
      kAnimationsQ + all_animations + "\n" + kAttackCostQ + kNinjaLine +
      kBackupNotCopiedLine + kSoundsQ + kSoundsLine +
      copy_not_started(kSoundsSource) + "\n" + kFinalQ + kSourcesKeptLine +
      kFarewell;
  struct NothingCase {
    const char* what;
    Faults faults;
    // Starts counted: three tries of each of the ten lines, or none when
    // the command processor itself is not there.
    long long starts;
  };
  std::vector<NothingCase> cases = {{"every start fails", {.one_in = 1}, 30}};
  if (running_windows_build())
    cases.push_back(
        {"no command processor", {.no_command_processor = true}, 0});
  for (const NothingCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    make_sample_game(game.path());
    FolderSnapshot before = folder_snapshot(game.path());
    FaultRun run = run_with_faults(game.path(), kTypical, c.faults);
    EXPECT_TRANSCRIPT(run.result.output, kNothingStarted);
    EXPECT_EQ(c.starts, run.starts);
    FolderSnapshot after = without_undo_record(folder_snapshot(game.path()));
    EXPECT_EQ("", snapshot_changes(before, after,
                                   {"data", "data/proto", "data/proto/items"}));
    EXPECT_TRUE(fs::is_empty(game.path() / "data/proto/items"));
    EXPECT_TRUE(record_says_not_run(
        game.path(),
        "XCOPY waa\\anims\\00000143.PRO data\\proto\\items /K /I /Q /R /Y"));
    expect_uninstall_puts_back(game.path(), before, false);
  }
}

// A scripted install whose copy of everything never starts ends with the
// status of a failed step. Chosen to remove the archive, it keeps it as
// the dialogue's "q" does after a copy not made, and says so; chosen to
// keep it, only the line of that choice comes.
TEST(StartFaultTest, AScriptedInstallWithACopyNotMadeEndsWithItsStatus) {
  SKIP_UNLESS_FAULTS();
  struct EndCase {
    std::string archive;
    std::string end;
  };
  const EndCase cases[] = {
      {"remove", kSourcesKeptLine + kFarewell},
      {"keep", kArchiveKeptLine},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.archive);
    ScratchDir game;
    make_sample_game(game.path());
    FaultRun run =
        run_with_faults(game.path(), "", {.starts = "2,3,4"},
                        {"install", "--items=all", "--critters=rp",
                         "--animations=yes", "--attack-cost-patch=yes",
                         "--pistol-sounds=yes", "--archive=" + c.archive},
                        kStepFailed);
    const std::string& output = run.result.output;
    EXPECT_TRUE(
        contains(output, kEverythingLine + copy_not_started(kAllSource) + "\n"))
        << output;
    EXPECT_EQ(c.end, output.substr(output.size() -
                                   std::min(output.size(), c.end.size())))
        << output;
    EXPECT_NE(contains(output, kSourcesKeptLine),
              contains(output, kArchiveKeptLine))
        << output;
    expect_archive_kept(game.path(), true);
    EXPECT_TRUE(record_says_not_run(
        game.path(), "XCOPY waa\\all\\*.* data\\proto\\items /K /I /Q /R /Y"));
  }
}

TEST(StartFaultTest, APauseThatCannotStartIsPassedOverWithoutAWord) {
  SKIP_UNLESS_FAULTS();
  ScratchDir game;
  make_sample_game(game.path());
  FaultRun run = run_with_faults(game.path(), "", {.one_in = 1}, {});
  EXPECT_TRANSCRIPT(
      run.result.output,
      kBanner +
          "Please do not run TOLM.EXE directly, run INSTALL.BAT instead!\n");
  // Three tries of "cls" and of "pause".
  EXPECT_EQ(6, run.starts);
}

// The typical run's transcript for the copies that `output` says were not
// made: each such line in its place, every other step as when all goes
// well.
std::string typical_run_as_said(const std::string& output) {
  auto copy = [&](const std::string& source, const std::string& made) {
    std::string failed = copy_not_started(source);
    return contains(output, failed) ? failed + "\n" : made;
  };
  std::string animations = kAnimationsLine;
  std::string animation_failures;
  for (const std::string& name : kAnimationNames) {
    std::string failed = copy_not_started(kAnimationsSource + name);
    if (contains(output, failed))
      animation_failures += failed;
    else
      animations += "<copied 1>\n";
  }
  animations += animation_failures.empty() ? kDone : animation_failures + "\n";
  std::string end;
  if (contains(output, kSourcesKeptLine)) {
    end = kSourcesKeptLine;
  } else {
    for (const char* folder : {"critters", "waa", "sounds"}) {
      if (contains(output, folder_not_removed(folder)))
        end += folder_not_removed(folder);
    }
    if (contains(output, file_not_deleted("fallout2.tolm")))
      end += file_not_deleted("fallout2.tolm");
  }
  return kBanner + kMenu + kEverythingLine +
         copy(kAllSource, "<copied 5>\n\n") + kCrittersLine +
         copy(kBaseSource, "<copied 3>\n" + kDone) + kCritterVariantQ +
         kDravekCrittersLine + copy(kDravekSource, "<copied 2>\n" + kDone) +
         kAnimationsQ + animations + kAttackCostQ + kNinjaLine +
         (contains(output, kBackupNotCopiedLine)
              ? kBackupNotCopiedLine
              : "<copied 1>\n" + kBackupMadeLine + kHackedLine +
                    kDravekCrcLine + kDone) +
         kSoundsQ + kSoundsLine + copy(kSoundsSource, "<copied 2>\n" + kDone) +
         kFinalQ + end + kFarewell;
}

// Whole installs with starts failing at random: the run ends, its dialogue
// is the typical one with a failure line in the place of each copy that
// was not made, and every copy that is not said to have failed is there.
TEST(StartFaultTest, StartsFailingAtRandomClaimNothingThatWasNotDone) {
  SKIP_UNLESS_FAULTS();
  // Under Wine every start costs three process starts.
  const unsigned kSeeds = running_windows_build() ? 3 : 12;
  int failed_lines = 0;
  for (int one_in : {10, 3}) {
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
      SCOPED_TRACE("one start in " + std::to_string(one_in) +
                   " failing, seed " + std::to_string(seed));
      ScratchDir game;
      make_sample_game(game.path());
      FaultRun run = run_with_faults(game.path(), kTypical,
                                     {.one_in = one_in, .seed = seed});
      const std::string& output = run.result.output;
      EXPECT_TRANSCRIPT(output, typical_run_as_said(output));

      auto made = [&](const std::string& source) {
        return !contains(output, copy_not_started(source));
      };
      bool all_made = made(kAllSource) && made(kBaseSource) &&
                      made(kDravekSource) && made(kSoundsSource);
      ExpectedCopies items;
      if (made(kAllSource))
        items = copies_of({"waa/all"});
      for (const std::string& name : kAnimationNames) {
        if (made(kAnimationsSource + name))
          items[name] = "waa/anims";
        else
          all_made = false;
      }
      expect_files_or_none(game.path() / "data/proto/items", items);
      ExpectedCopies critters;
      if (made(kBaseSource))
        critters = copies_of({"critters/base"});
      if (made(kDravekSource)) {
        for (const auto& [name, source] : copies_of({"critters/dravek"}))
          critters[name] = source;
      }
      expect_files_or_none(game.path() / "data/proto/critters", critters);
      expect_files_or_none(game.path() / "data/sound/sfx",
                           made(kSoundsSource) ? copies_of({"sounds/sound/sfx"})
                                               : ExpectedCopies{});
      bool patched = !contains(output, kBackupNotCopiedLine);
      all_made = all_made && patched;
      EXPECT_EQ("", first_difference(
                        patched ? patched_exe_bytes() : sample_exe_bytes(),
                        read_file(game.path() / "Fallout2.exe")));
      EXPECT_EQ(patched, fs::exists(game.path() / "TOLMBack.exe"));
      EXPECT_EQ(patched ? sample_ddraw_ini_with_entry("ExtraCRC=0xe75aa121")
                        : std::string(kSampleDdrawIni),
                read_file(game.path() / "ddraw.ini"));
      if (!all_made)
        expect_archive_kept(game.path(), true);
      for (const std::string& name : kArchive) {
        bool said_kept = contains(output, folder_not_removed(name)) ||
                         contains(output, file_not_deleted(name));
        if (all_made)
          EXPECT_EQ(said_kept, fs::exists(game.path() / name)) << name;
      }
      std::string line;
      for (std::istringstream in(output); std::getline(in, line);)
        failed_lines += line.find("could not") != std::string::npos;
    }
  }
  std::cout << "lines that never ran or did not remove: " << failed_lines
            << "\n";
}

// The copy ran, but one target is a folder, so its file is not copied:
// the check after the line says so in the place of "Done!", and "q"
// keeps the archive.
TEST(CopyCheckTest, ATargetThatIsNotThereAfterTheCopyIsSaid) {
  ScratchDir game;
  make_sample_game(game.path());
  const std::vector<std::string>& names = sample_file_names("waa/bigguns");
  ASSERT_EQ(1u, names.size());
  fs::create_directories(game.path() / "data/proto/items" / names[0] / "x");
  RunResult run =
      run_plain(game.path(),
                "s\n" + category_input({{kBigGunsQ, {"y\n"}}}) + "n\nn\nq\n");
  const std::string& output = run.output;
  size_t said = output.find("Size matters.\n");
  ASSERT_NE(std::string::npos, said) << output;
  std::string missed = copy_not_complete("waa\\bigguns", 1) + "\n" + kEnergyQ;
  size_t failed = output.find(missed, said);
  ASSERT_NE(std::string::npos, failed) << output;
  EXPECT_FALSE(contains(output.substr(said, failed - said), kDone)) << output;
  std::string end = kFinalQ + kSourcesKeptLine + kFarewell;
  EXPECT_EQ(end,
            output.substr(output.size() - std::min(output.size(), end.size())));
  expect_archive_kept(game.path(), true);
}

// A folder of the archive that the player cannot remove (as nobody, a
// folder in it is root's): after the screen is cleared, the line says so
// before the farewell.
TEST(CopyCheckTest, AFolderThatIsNotGoneAfterItsRemovalIsSaid) {
  SKIP_UNLESS_AS_NOBODY();
  ScratchDir game;
  make_sample_game(game.path());
  ASSERT_TRUE(give_to_nobody(game.path()));
  write_file(game.path() / "waa/kept/root.txt", "root's");
  RunOptions options;
  options.as_nobody = true;
  options.input = kAnswersToAttackCost + "n\nn\nq\n";
  RunResult run = run_installer_in(game.path(), options);
  EXPECT_EQ(0, run.exit_status);
  std::string start = kShownToAttackCost + kSoundsQ + kFinalQ;
  EXPECT_EQ(start, run.output.substr(0, start.size())) << run.output;
  std::string end = folder_not_removed("waa") + kFarewell;
  EXPECT_EQ(end, run.output.substr(run.output.size() -
                                   std::min(run.output.size(), end.size())))
      << run.output;
  EXPECT_TRUE(fs::exists(game.path() / "waa/kept/root.txt"));
  EXPECT_FALSE(fs::exists(game.path() / "critters"));
  EXPECT_FALSE(fs::exists(game.path() / "fallout2.tolm"));
}

// A dot file among the archive's files (Wine shows it as hidden): the copy
// writes it over the player's file of that name, as Wine's XCOPY and the
// built-in one do, so the record saves that file first and the uninstall
// puts it back.
TEST(CopyCheckTest, AHiddenSourceFileIsSavedAndCheckedLikeAnyOther) {
  ScratchDir game;
  make_sample_game(game.path());
  write_file(game.path() / "data/proto/items/.notes", "the player's notes");
  write_file(game.path() / "waa/bigguns/.notes", "the mod's notes");
  FolderSnapshot before = folder_snapshot(game.path());
  RunResult run =
      run_plain(game.path(),
                "s\n" + category_input({{kBigGunsQ, {"y\n"}}}) + "n\nn\nq\n");
  EXPECT_TRANSCRIPT(
      run.output,
      kBanner + kMenu +
          category_transcript(
              {{kBigGunsQ, {"y\n", "Size matters.\n<copied 2>\n" + kDone}}}) +
          kAttackCostQ + kSoundsQ + kFinalQ + kFarewell);
  EXPECT_EQ("the mod's notes",
            read_file(game.path() / "data/proto/items/.notes"));
  expect_uninstall_puts_back(game.path(), before, true);
}

// The copy of everything finds no source folder, so it makes no
// data\proto\items; the animation files then go into that folder all the
// same, made for them first. (Without it XCOPY asks whether the target is
// a file or a folder: under Wine again and again, without end.)
TEST(CopyCheckTest, OneFileCopiesIntoAFolderThatIsNotThereYet) {
  ScratchDir game;
  make_sample_game(game.path());
  fs::remove_all(game.path() / "waa/all");
  FolderSnapshot before = folder_snapshot(game.path());
  RunResult run = run_plain(game.path(), kTypical);
  size_t from = run.output.find(kAnimationsLine);
  size_t to = run.output.find(kAttackCostQ);
  ASSERT_NE(std::string::npos, from) << run.output;
  ASSERT_NE(std::string::npos, to) << run.output;
  EXPECT_TRANSCRIPT(run.output.substr(from, to - from), kAnimationsCopied);
  expect_files(game.path() / "data/proto/items", copies_of({"waa/anims"}));
  expect_uninstall_puts_back(game.path(), before, true);
}

}  // namespace
