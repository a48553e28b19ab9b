// Whole runs that reach the attack cost offer and answer it "y": the
// backup, the byte patch and the ddraw.ini entry, also when the player's
// files or folder do not allow them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "dialogue_scripts.h"
#include "folder_snapshot.h"
#include "run_program.h"
#include "sample_game.h"
#include "scratch_dir.h"
#include "test_clock.h"
#include "transcript.h"

namespace fs = std::filesystem;

namespace {

// "y" to the patch, "n" to the sounds.
const std::string kToPatchAndSounds = kAnswersToAttackCost + "y\nn\n";

// The sound question answered "n" and the final question with no answer.
const std::string kSoundsThenNoAnswer =
    kSoundsQ + unanswered(kFinalQ) + kNoAnswer;

// The first backup of the executable.
const std::string kCopied = "<copied 1>\n" + kBackupMadeLine;

// A first run through the patch to the end: the backup made, the patch and
// the entry written, no sounds, then quit.
const std::string kFirstPatchRun = kShownToAttackCost + kNinjaLine + kCopied +
                                   kHackedLine + kMegamodCrcLine + kDone +
                                   kSoundsQ + kFinalQ + kFarewell;

constexpr char kPlayersNotes[] = "the player's own notes";
// No undo record can be kept, so the executable stays as it is.
const std::string kNotRecordedExeLine =
    "The original cannot be saved in TOLMBack, so Fallout2.exe was not "
    "modified.\n\n";
constexpr char kRewriteFailed[] =
    "ddraw.ini could not be rewritten, so it was left as it was.\n\n";

// A ddraw.ini well over `size` bytes, with Windows line breaks.
std::string large_ddraw_ini(size_t size) {
  std::string text = "[Main]\r\n";
  for (int i = 0; text.size() <= size; ++i)
    text += "Setting" + std::to_string(i) + "=some value\r\n";
  return text;
}

// The files become nobody's, the folder stays root's and closed to others.
void close_folder_to_nobody(const fs::path& game) {
  ASSERT_TRUE(give_to_nobody(game, false));
  fs::permissions(game, fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

TEST(PatchDialogueTest, FirstRunBacksUpPatchesAndAddsTheEntry) {
  ScratchDir game;
  make_sample_game(game.path());
  RunOptions options;
  options.input = std::string(kToPatchAndSounds) + "q\n";
  RunResult run = run_installer_in(game.path(), options);
  EXPECT_EQ(0, run.exit_status);
  EXPECT_TRANSCRIPT(run.output, kFirstPatchRun);
  EXPECT_EQ("", first_difference(sample_exe_bytes(),
                                 read_file(game.path() / "TOLMBack.exe")));
  EXPECT_EQ("", first_difference(patched_exe_bytes(),
                                 read_file(game.path() / "Fallout2.exe")));
  EXPECT_EQ(sample_ddraw_ini_with_entry("ExtraCRC=0xeb26b9d7"),
            read_file(game.path() / "ddraw.ini"));
  EXPECT_FALSE(fs::exists(game.path() / "TEMP"));
}

// Runs in which the player's files or folder stop one part of the step.
// `arrange` prepares the sample game; `said` is what the step says after
// "Time to be a Ninja!"; the flags tell which files must stay as they were.
struct StoppedCase {
  const char* name;
  bool as_nobody;
  void (*arrange)(const fs::path& game);
  std::string said;
  bool exe_patched;
  bool backup_made;
  // A file size limit for the run, with SIGXFSZ ignored, so that writes
  // past it fail.
  std::optional<long long> file_size_limit = {};
};

// After a run that answered "y" to the patch: Fallout2.exe holds `exe`
// with its permission bits kept, a backup made is the executable as it was
// before, and nothing else in the folder changed or was added (ddraw.ini
// and a TEMP folder of the player's kept with their permission bits too).
// `skipped` are the paths that the caller checks itself.
void expect_only_patch_files_changed(const fs::path& game,
                                     FolderSnapshot before,
                                     const std::string& exe_before,
                                     const std::string& exe,
                                     bool backup_made,
                                     std::set<std::string> skipped = {}) {
  if (!before.count("TOLMBack.exe")) {
    EXPECT_EQ(backup_made, fs::exists(game / "TOLMBack.exe"));
    skipped.insert("TOLMBack.exe");
    if (backup_made)
      EXPECT_TRUE(read_file(game / "TOLMBack.exe") == exe_before);
  }
  set_file_bytes(before, "Fallout2.exe", exe);
  EXPECT_EQ("",
            snapshot_changes(before, without_undo_record(folder_snapshot(game)),
                             skipped));
}

// The modification time of `file` in nanoseconds since 1970, -1 when it
// cannot be read.
long long modified_ns(const fs::path& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0)
    return -1;
  return info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
}

void run_stopped_case(const StoppedCase& c) {
  SCOPED_TRACE(c.name);
  ScratchDir game;
  make_sample_game(game.path());
  c.arrange(game.path());
  // Whole seconds long ago, so that a time from the clock shows.
  const timespec long_ago[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, (game.path() / "Fallout2.exe").c_str(),
                         long_ago, 0));
  const long long exe_time = modified_ns(game.path() / "Fallout2.exe");
  FolderSnapshot before = folder_snapshot(game.path());
  std::string exe_before = read_file(game.path() / "Fallout2.exe");
  RunOptions options;
  options.input = kToPatchAndSounds;
  options.as_nobody = c.as_nobody;
  options.file_size_limit = c.file_size_limit;
  options.ignore_file_size_signal = c.file_size_limit.has_value();
  RunResult run = run_installer_in(game.path(), options);
  EXPECT_EQ(0, run.exit_status);
  EXPECT_TRANSCRIPT(run.output, kShownToAttackCost + kNinjaLine + c.said +
                                    kSoundsThenNoAnswer);
  expect_only_patch_files_changed(
      game.path(), before, exe_before,
      c.exe_patched ? patched_exe_bytes(exe_before) : exe_before,
      c.backup_made);
  // An executable left as it was, or whose failed write was taken back,
  // keeps its time.
  if (!c.exe_patched)
    EXPECT_EQ(exe_time, modified_ns(game.path() / "Fallout2.exe"));
}

TEST(PatchDialogueTest, ReadOnlyFilesAndClosedFolderAsNobody) {
  // A closed folder and a file nobody may write are permission bits, which
  // the Windows build under Wine sees only as a read-only attribute.
  if (running_windows_build())
    GTEST_SKIP() << "permission bits do not map to Windows under Wine";
  SKIP_UNLESS_AS_NOBODY();
  const StoppedCase cases[] = {
      {"read-only ddraw.ini", true,
       [](const fs::path& game) {
         ASSERT_TRUE(give_to_nobody(game));
         mark_read_only(game / "ddraw.ini");
       },
       kCopied + kHackedLine +
           "ddraw.ini is read-only, so it was left as it was.\n\n",
       true, true},
      {"read-only Fallout2.exe", true,
       [](const fs::path& game) {
         ASSERT_TRUE(give_to_nobody(game));
         mark_read_only(game / "Fallout2.exe");
       },
       kCopied +
           "Fallout2.exe cannot be written (read-only or in use), so it was "
           "not modified.\n\n",
       false, true},
      // No undo record can be kept in a closed folder, so nothing is
      // changed that it would have to put back.
      {"closed folder: no record, so no backup", true,
       [](const fs::path& game) { close_folder_to_nobody(game); },
       kNotRecordedExeLine, false, false},
      {"closed folder with a backup: no record, so no patch", true,
       [](const fs::path& game) {
         write_file(game / "TOLMBack.exe", sample_exe_bytes());
         close_folder_to_nobody(game);
       },
       kBackupExistsLine + kNotRecordedExeLine, false, true},
  };
  for (const StoppedCase& c : cases)
    run_stopped_case(c);
}

TEST(PatchDialogueTest, FilesInTheWay) {
  const StoppedCase cases[] = {
      {"a folder named TEMP", false,
       [](const fs::path& game) {
         write_file(game / "TEMP" / "notes.txt", kPlayersNotes);
       },
       kCopied + kHackedLine +
           "A file or folder named TEMP is in the way, so ddraw.ini was left "
           "as it was.\n\n",
       true, true},
      {"Fallout2.exe shorter than the last patched byte", false,
       [](const fs::path& game) {
         write_file(game / "Fallout2.exe",
                    sample_exe_bytes().substr(0, 0x69004));
       },
       kCopied + "Fallout2.exe is too short for this patch, so it was not "
                 "modified.\n\n",
       false, true},
      // The limit lies inside the patch's bytes: the write stops after
      // three of them, and the fourth is never written.
      {"a backup already there and a file size limit inside the patch", false,
       [](const fs::path& game) {
         write_file(game / "TOLMBack.exe", sample_exe_bytes());
       },
       kBackupExistsLine +
           "Fallout2.exe could not be written; its original bytes were put "
           "back.\n\n",
       false, true, 430080},
  };
  for (const StoppedCase& c : cases)
    run_stopped_case(c);
}

// A ddraw.ini that is a symbolic link, as where one sfall configuration is
// shared: the file at the end of the links gets the entry, through a TEMP
// beside it, and every link stays as it was.
struct IniLinkCase {
  const char* name;
  // Lays out the links and the file they lead to, below the game folder
  // or the shared folder.
  void (*arrange)(const fs::path& game, const fs::path& shared);
  // The file that gets the entry, below the game folder or the shared one.
  const char* rewritten_in_game;
  const char* rewritten_in_shared;
};

TEST(PatchDialogueTest, ALinkedDdrawIniIsRewrittenWhereItPointsAndStaysALink) {
  const IniLinkCase cases[] = {
      {"a link to a file outside the game",
       [](const fs::path& game, const fs::path& shared) {
         fs::rename(game / "ddraw.ini", shared / "sfall.ini");
         fs::create_symlink(shared / "sfall.ini", game / "ddraw.ini");
       },
       nullptr, "sfall.ini"},
      {"a link to a link in a folder of the game",
       [](const fs::path& game, const fs::path&) {
         fs::create_directory(game / "sfall");
         fs::rename(game / "ddraw.ini", game / "sfall" / "ddraw-1.ini");
         fs::create_symlink("ddraw-1.ini", game / "sfall" / "current.ini");
         fs::create_symlink("sfall/current.ini", game / "ddraw.ini");
       },
       "sfall/ddraw-1.ini", nullptr},
      {"a TEMP of the player's beside the link is not in the way",
       [](const fs::path& game, const fs::path& shared) {
         fs::rename(game / "ddraw.ini", shared / "sfall.ini");
         fs::create_symlink(shared / "sfall.ini", game / "ddraw.ini");
         write_file(game / "TEMP", kPlayersNotes);
       },
       nullptr, "sfall.ini"},
  };
  const std::string rewritten =
      sample_ddraw_ini_with_entry("ExtraCRC=0xeb26b9d7");
  for (const IniLinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir game;
    ScratchDir shared;
    make_sample_game(game.path());
    c.arrange(game.path(), shared.path());
    FolderSnapshot before = folder_snapshot(game.path());
    FolderSnapshot shared_before = folder_snapshot(shared.path());
    RunOptions options;
    options.input = kToPatchAndSounds;
    RunResult run = run_installer_in(game.path(), options);
    EXPECT_EQ(0, run.exit_status);
    EXPECT_TRANSCRIPT(run.output, kShownToAttackCost + kNinjaLine + kCopied +
                                      kHackedLine + kMegamodCrcLine + kDone +
                                      kSoundsThenNoAnswer);
    if (c.rewritten_in_game)
      set_file_bytes(before, c.rewritten_in_game, rewritten);
    if (c.rewritten_in_shared)
      set_file_bytes(shared_before, c.rewritten_in_shared, rewritten);
    // Nothing else changed: no TEMP left anywhere, every link as it was.
    expect_only_patch_files_changed(game.path(), before, sample_exe_bytes(),
                                    patched_exe_bytes(sample_exe_bytes()),
                                    true);
    EXPECT_EQ("",
              snapshot_changes(shared_before, folder_snapshot(shared.path())));
  }
}

TEST(PatchDialogueTest, ALinkToNothingIsLeftAlone) {
  if (running_windows_build()) {
    GTEST_SKIP() << "Wine shows a link to nothing as no file at all, so the "
                    "Windows build takes it for a missing ddraw.ini";
  }
  run_stopped_case(
      {"ddraw.ini a link to nothing", false,
       [](const fs::path& game) {
         fs::remove(game / "ddraw.ini");
         fs::create_symlink("sfall/gone.ini", game / "ddraw.ini");
       },
       kCopied + kHackedLine +
           "ddraw.ini is a link to a file that is not there, so it was left "
           "as it was.\n\n",
       true, true});
}

// The limit lets the executable and its backup be written but stops the
// rewrite of a larger ddraw.ini part-way.
constexpr long long kLimitBetween = 600000;

// Runs the sample game, with a ddraw.ini larger than the limit, as far as
// the patch under the file size limit; `before` is the folder before the
// run.
RunResult run_under_limit(const fs::path& game,
                          const std::string& ini,
                          long long limit,
                          bool ignore_signal,
                          FolderSnapshot& before) {
  make_sample_game(game);
  write_file(game / "ddraw.ini", ini);
  before = folder_snapshot(game);
  RunOptions options;
  options.input = kToPatchAndSounds;
  options.file_size_limit = limit;
  options.ignore_file_size_signal = ignore_signal;
  return run_installer_in(game, options);
}

TEST(PatchDialogueTest, RewriteKilledPartWayLeavesTheOldDdrawIni) {
  ScratchDir game;
  std::string ini = large_ddraw_ini(1000000);
  FolderSnapshot before;
  RunResult run =
      run_under_limit(game.path(), ini, kLimitBetween, false, before);
  EXPECT_EQ(-1, run.exit_status) << "the write past the limit ends the run";
  expect_only_patch_files_changed(game.path(), before, sample_exe_bytes(),
                                  patched_exe_bytes(sample_exe_bytes()), true,
                                  {"TEMP"});

  // The TEMP left by the killed run is its own, as the undo record shows:
  // the next run removes it and rewrites ddraw.ini.
  ASSERT_TRUE(fs::exists(game.path() / "TEMP"));
  RunOptions again;
  again.input = kToPatchAndSounds;
  RunResult rerun = run_installer_in(game.path(), again);
  EXPECT_TRANSCRIPT(rerun.output, kShownToAttackCost + kNinjaLine +
                                      kBackupExistsLine + kHackedLine +
                                      kMegamodCrcLine + kDone +
                                      kSoundsThenNoAnswer);
  EXPECT_FALSE(fs::exists(game.path() / "TEMP"));
  std::string entry =
      "[Main]\r\n\r\n;This line added by TOLM!\r\nExtraCRC=0xeb26b9d7\r\n\r\n";
  EXPECT_TRUE(read_file(game.path() / "ddraw.ini") ==
              entry + ini.substr(std::string("[Main]\r\n").size()));
}

TEST(PatchDialogueTest, RewriteFailingPartWayIsReportedAndTheDialogueGoesOn) {
  ScratchDir game;
  std::string ini = large_ddraw_ini(1000000);
  FolderSnapshot before;
  RunResult run =
      run_under_limit(game.path(), ini, kLimitBetween, true, before);
  EXPECT_EQ(0, run.exit_status);
  EXPECT_TRANSCRIPT(run.output, kShownToAttackCost + kNinjaLine + kCopied +
                                    kHackedLine + kRewriteFailed +
                                    kSoundsThenNoAnswer);
  expect_only_patch_files_changed(game.path(), before, sample_exe_bytes(),
                                  patched_exe_bytes(sample_exe_bytes()), true);
}

TEST(PatchDialogueTest, IncompleteBackupStopsThePatch) {
  ScratchDir game;
  FolderSnapshot before;
  RunResult run = run_under_limit(game.path(), std::string(kSampleDdrawIni),
                                  kSampleExeSize / 2, true, before);
  EXPECT_EQ(0, run.exit_status);
  // The copy command's own complaint stands between the two lines.
  std::string failed =
      "Fallout2.exe could not be copied to TOLMBack.exe, so it was not "
      "modified.\n\n" +
      kSoundsThenNoAnswer;
  EXPECT_TRUE(run.output.size() >= failed.size() &&
              run.output.compare(run.output.size() - failed.size(),
                                 failed.size(), failed) == 0)
      << run.output;
  EXPECT_EQ(std::string::npos, run.output.find("hacked")) << run.output;
  expect_only_patch_files_changed(game.path(), before, sample_exe_bytes(),
                                  sample_exe_bytes(), false);
}

// A run killed while it made the backup leaves a TOLMBack.exe that it
// never finished: the next run makes it again rather than trusting it. A
// large executable keeps the backup's copy going long enough for the kill
// to land in it; on a busy machine the kill may still land only after the
// backup was made (its line said, or the copy whole), and the killed run is
// then tried again in a fresh game, for a minute at most.
TEST(PatchDialogueTest, HalfMadeBackupIsMadeAgain) {
  static constexpr std::size_t kLargeExe = 32 * 1024 * 1024;
  const std::string exe = sample_exe_bytes(kLargeExe);
  std::optional<ScratchDir> game;
  fs::path backup;
  RunResult first;
  auto backup_finished = [&] {
    return first.output.find(kBackupMadeLine) != std::string::npos ||
           read_file(backup) == exe;
  };
  for (Deadline deadline(std::chrono::minutes(1));;) {
    game.emplace();
    make_sample_game(game->path());
    write_file(game->path() / "Fallout2.exe", exe);
    backup = game->path() / "TOLMBack.exe";
    RunOptions killed;
    killed.input = kToPatchAndSounds;
    killed.kill_when = [&](const std::string&) { return fs::exists(backup); };
    first = run_installer_in(game->path(), killed);
    if (!backup_finished() || deadline.passed())
      break;
    std::cout << "the kill landed after the backup was made: once more\n";
  }
  ASSERT_FALSE(backup_finished())
      << "the kill never landed before the backup was made";
  ASSERT_EQ(-1, first.exit_status) << first.output;
  ASSERT_TRUE(fs::exists(backup));
  EXPECT_TRUE(read_file(game->path() / "Fallout2.exe") == exe);

  RunOptions again;
  again.input = std::string(kToPatchAndSounds) + "q\n";
  RunResult rerun = run_installer_in(game->path(), again);
  EXPECT_EQ(0, rerun.exit_status);
  EXPECT_TRANSCRIPT(rerun.output, kFirstPatchRun);
  EXPECT_TRUE(read_file(backup) == exe);
  EXPECT_TRUE(read_file(game->path() / "Fallout2.exe") ==
              patched_exe_bytes(exe));
}

}  // namespace
