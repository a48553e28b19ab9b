// The game folder's bounds. Everything the installer reads in the game
// folder may have been written by someone else: a mod's archive extracted
// into it, a shared or synced folder, a tarball of someone's game, a
// player's script. So its undo record, what lies in TOLMBack and the names
// of the archive's files are taken as they would be from a stranger.
// Each case lays out a game folder with the player's own files beside it
// and runs the installer on what a stranger could have left: a record
// naming places outside the game folder (with sound fingerprints, in each
// version that can say it), archive files whose names climb out or could
// not exist on Windows, links planted in TOLMBack, targets the player can
// read no more, a temporary file's name taken by the player, a folder in
// another letter case, a FIFO where a file is written. The one invariant:
// nothing outside the game folder changes (bytes, mode, modification
// time), and "The game is as it was!" comes only when it is.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "copied_files.h"
#include "dialogue_scripts.h"
#include "dialogue_texts.h"
#include "folder_snapshot.h"
#include "record_writer.h"
#include "run_program.h"
#include "sample_game.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kNothingToUndoText =
    "There is nothing of TOLM to undo in this folder.";
const std::string kNotSavedText =
    "The originals cannot be saved in TOLMBack, so this copy was not made.";

// The player's files beside the game folder, each with bytes of its own.
const std::string kVictim = "a file of the player's next to the game\r\n";
const std::string kDiary = "the player's diary, none of the game's\r\n";
const std::string kOutsideX = "another file beside the game\r\n";
const std::string kDirA = "a file in a folder beside the game\r\n";
const std::string kDirB = "one more file in that folder\r\n";
// Bytes that a crafted record says the installer wrote somewhere.
const std::string kInstalled = "what the record says the installer wrote\r\n";
// A "saved original" that was never the player's.
const std::string kForged = "a stranger's bytes, saved as an original\r\n";

// A modification time long past, so that any rewrite shows.
const fs::file_time_type kOldTime =
    fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 3);

// A scratch folder holding the game folder "game" and, beside it, the
// player's own files that are none of the installer's business:
//
//   victim.txt           next to the game folder (what a name climbing
//                        four folders up from data\proto\items reaches)
//   outside/diary.txt    (mode 0640)
//   outside/x
//   outside/dir/a.txt, outside/dir/b.txt
//   outside/empty/       an empty folder
//
// each with a modification time long past.
class Surroundings {
 public:
  Surroundings() {
    fs::create_directory(game());
    write_file(root() / "victim.txt", kVictim);
    write_file(outside() / "diary.txt", kDiary);
    fs::permissions(outside() / "diary.txt", fs::perms(0640));
    write_file(outside() / "x", kOutsideX);
    write_file(outside() / "dir/a.txt", kDirA);
    write_file(outside() / "dir/b.txt", kDirB);
    fs::create_directory(outside() / "empty");
    for (const char* path :
         {"victim.txt", "outside/diary.txt", "outside/x", "outside/dir/a.txt",
          "outside/dir/b.txt", "outside/dir", "outside/empty", "outside"})
      fs::last_write_time(root() / path, kOldTime);
  }

  const fs::path& root() const { return root_.path(); }
  fs::path game() const { return root() / "game"; }
  fs::path outside() const { return root() / "outside"; }

 private:
  ScratchDir root_;
};

// One entry as the outside snapshot keeps it: what folder_snapshot keeps
// (permission bits, kind, bytes or link target), and its modification time
// to the nanosecond, the entry itself and not what a link points to.
std::string outside_item(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0)
    return "missing";
  std::string item = "mode " + std::to_string(info.st_mode & 07777) + " time " +
                     std::to_string(info.st_mtim.tv_sec) + "." +
                     std::to_string(info.st_mtim.tv_nsec) + " ";
  if (S_ISREG(info.st_mode))
    return item + "file " + read_file(path);
  if (S_ISDIR(info.st_mode))
    return item + "folder";
  if (S_ISLNK(info.st_mode))
    return item + "link to " + fs::read_symlink(path).string();
  return item + "other";
}

// Everything in the scratch folder but the game folder, the scratch folder
// itself included (as "."): what the installer must never change.
FolderSnapshot outside_snapshot(const fs::path& root) {
  FolderSnapshot snapshot;
  snapshot["."] = outside_item(root);
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    std::string path = it->path().lexically_relative(root).generic_string();
    if (path == "game") {
      it.disable_recursion_pending();
      continue;
    }
    snapshot[path] = outside_item(it->path());
  }
  return snapshot;
}

// The one invariant of every case.
void expect_outside_unchanged(const FolderSnapshot& before,
                              const fs::path& root,
                              const std::string& output) {
  EXPECT_EQ("", snapshot_changes(before, outside_snapshot(root)))
      << "outside the game folder, after a run that said\n"
      << output;
}

bool in_archive(const std::string& path) {
  std::string top = path.substr(0, path.find('/'));
  return top == "waa" || top == "critters" || top == "sounds" ||
         top == "fallout2.tolm";
}

FolderSnapshot without_archive(const FolderSnapshot& snapshot) {
  FolderSnapshot kept;
  for (const auto& [path, item] : snapshot)
    if (!in_archive(path))
      kept[path] = item;
  return kept;
}

// The success line only when the game folder is as it was `before` (the
// archive aside, which an install may remove), the `skipped` paths aside.
void expect_success_only_if_as_it_was(
    const FolderSnapshot& before,
    const fs::path& game,
    const std::string& output,
    const std::set<std::string>& skipped = {}) {
  if (output.find(kUninstalledLine) == std::string::npos)
    return;
  EXPECT_EQ("",
            snapshot_changes(without_archive(before),
                             without_archive(folder_snapshot(game)), skipped))
      << "the uninstall said the game is as it was, but it said\n"
      << output;
}

bool said(const RunResult& run, const std::string& line) {
  return run.output.find(line) != std::string::npos;
}

// An absolute path as the Windows build sees it under Wine, whose drive
// Z: is the system's root.
std::string windows_form(const fs::path& path) {
  std::string windows = "Z:" + path.generic_string();
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

// A path beside the game folder, absolute, as the installer under test
// takes it from the record.
std::string absolute_record_path(const fs::path& path) {
  return running_windows_build() ? windows_form(path) : path.string();
}

// The typical install, as a player answers.
RunResult install(const fs::path& game, bool as_nobody = false) {
  return run_expecting_success(game, {"install"}, kTypicalAnswersBeforeQuit,
                               as_nobody);
}

RunResult uninstall(const fs::path& game, bool as_nobody = false) {
  return run_expecting_success(game, {"uninstall"}, "y\n", as_nobody);
}

// ---------------------------------------------------------------------------
// Crafted records: sound lines (valid fingerprints) that name places
// outside the game folder. The uninstall must take such a record as
// damaged: it changes nothing, in the game folder or beside it, and says
// so.

struct CraftedCase {
  const char* name;
  // Whether the first format, without a version line, can say it.
  bool in_version_1;
  // The record's lines after its run line, in the form of `version`, and
  // what else the case lays out in the game folder.
  std::function<std::vector<RecordFields>(const Surroundings&, int version)>
      lay_out;
};

const std::string kItem = "data\\proto\\items\\00000001.PRO";
const std::string kItemSource = "waa\\all\\00000001.PRO";

const std::vector<CraftedCase> kCraftedCases = {
    {"TempAbsolute", true,
     [](const Surroundings& s, int) -> std::vector<RecordFields> {
       return {temp_line(absolute_record_path(s.outside() / "diary.txt"))};
     }},
    {"TempBackslashesUp", true,
     [](const Surroundings&, int) -> std::vector<RecordFields> {
       return {temp_line("..\\outside\\x")};
     }},
    {"TempSlashesUp", true,
     [](const Surroundings&, int) -> std::vector<RecordFields> {
       return {temp_line("../outside/x")};
     }},
    {"NewFileUp", true,
     [](const Surroundings&, int version) -> std::vector<RecordFields> {
       const std::string path = "..\\outside\\x";
       return {write_new(version, path, print_of(kOutsideX), kItemSource),
               done_line(path, print_of(kOutsideX))};
     }},
    {"NewFileAbsolute", true,
     [](const Surroundings& s, int version) -> std::vector<RecordFields> {
       const std::string path = absolute_record_path(s.outside() / "diary.txt");
       return {write_new(version, path, print_of(kDiary), kItemSource),
               done_line(path, print_of(kDiary))};
     }},
    // Relative to the current folder of drive Z:, which under Wine is the
    // game folder.
    {"NewFileDriveRelative", true,
     [](const Surroundings&, int version) -> std::vector<RecordFields> {
       const std::string path = "Z:..\\outside\\x";
       return {write_new(version, path, print_of(kOutsideX), kItemSource),
               done_line(path, print_of(kOutsideX))};
     }},
    {"NewFileUncPrefix", true,
     [](const Surroundings& s, int version) -> std::vector<RecordFields> {
       const std::string path = "\\\\?\\" + windows_form(s.outside() / "x");
       return {write_new(version, path, print_of(kOutsideX), kItemSource),
               done_line(path, print_of(kOutsideX))};
     }},
    {"FolderUp", true,
     [](const Surroundings&, int) -> std::vector<RecordFields> {
       return {folder_line("..\\outside\\empty")};
     }},
    // A target beside the game whose "original" lies in TOLMBack: the
    // player's diary would get a stranger's bytes.
    {"SavedOriginalUp", true,
     [](const Surroundings& s, int version) -> std::vector<RecordFields> {
       const std::string path = "..\\outside\\diary.txt";
       fs::create_directories(s.game() / "TOLMBack/1");
       write_file(s.game() / "TOLMBack/outside/diary.txt", kForged);
       return {write_saved(version, path, "1", print_of(kForged),
                           print_of(kDiary), kItemSource),
               done_line(path, print_of(kDiary))};
     }},
    // A run field that climbs out of TOLMBack: the player's diary beside
    // the game would be taken for the original of a file in it, and moved
    // in.
    {"SavedOriginalRunUp", true,
     [](const Surroundings& s, int version) -> std::vector<RecordFields> {
       const std::string path = "outside\\diary.txt";
       write_file(s.game() / "outside/diary.txt", kInstalled);
       return {write_saved(version, path, "..\\..", print_of(kDiary),
                           print_of(kInstalled), kItemSource),
               done_line(path, print_of(kInstalled))};
     }},
    // A source beside the game "proves" that a file of the player's in
    // data is a copy cut short.
    {"SourceUp", false,
     [](const Surroundings& s, int version) -> std::vector<RecordFields> {
       write_file(s.game() / "data/proto/items/00000001.PRO",
                  kDiary.substr(0, kDiary.size() / 2));
       return {write_new(version, kItem, print_of(kDiary),
                         "..\\outside\\diary.txt")};
     }},
    {"DoneUp", true,
     [](const Surroundings&, int) -> std::vector<RecordFields> {
       return {done_line("..\\outside\\x", print_of(kOutsideX))};
     }},
};

struct CraftedRow {
  CraftedCase crafted;
  int version;
};

std::vector<CraftedRow> crafted_rows() {
  std::vector<CraftedRow> rows;
  for (const CraftedCase& c : kCraftedCases) {
    rows.push_back({c, 2});
    if (c.in_version_1)
      rows.push_back({c, 1});
  }
  return rows;
}

void PrintTo(const CraftedRow& row, std::ostream* out) {
  *out << row.crafted.name << " in version " << row.version;
}

class ConfinementRecordTest : public testing::TestWithParam<CraftedRow> {};

TEST_P(ConfinementRecordTest, ARecordNamingPlacesOutsideIsDamage) {
  const CraftedRow& row = GetParam();
  Surroundings s;
  make_sample_game(s.game());
  CraftedRecord record{row.version, {run_line(row.version, "1")}};
  for (RecordFields& line : row.crafted.lay_out(s, row.version))
    record.lines.push_back(std::move(line));
  write_crafted_record(s.game(), record);
  FolderSnapshot game_before = folder_snapshot(s.game());
  FolderSnapshot outside_before = outside_snapshot(s.root());

  RunResult undo = uninstall(s.game());
  expect_outside_unchanged(outside_before, s.root(), undo.output);
  EXPECT_FALSE(said(undo, kUninstalledLine)) << undo.output;
  EXPECT_TRUE(said(undo, kDamagedRecordLine)) << undo.output;
  EXPECT_EQ("", snapshot_changes(game_before, folder_snapshot(s.game()),
                                 {"TOLMBack/lock", "TOLMBack/log.txt"}))
      << undo.output;
}

INSTANTIATE_TEST_SUITE_P(,
                         ConfinementRecordTest,
                         testing::ValuesIn(crafted_rows()),
                         [](const auto& info) {
                           return std::string(info.param.crafted.name) +
                                  "_version" +
                                  std::to_string(info.param.version);
                         });

// ---------------------------------------------------------------------------
// Archive files whose names climb out of the folder they are copied into,
// or could not exist on Windows (legal names on Linux; what a zip made on
// Windows can leave): such a file is not copied, and the copy says it is
// not complete. One such file a case, in waa\all beside the sample's.

struct OddName {
  const char* name;
  std::string file_name;
  std::string bytes;
};

const std::vector<OddName> kOddNames = {
    // Four folders up from data\proto\items is the folder the game lies
    // in: the file holds the bytes of the player's file there.
    {"BackslashesUp", "..\\..\\..\\..\\victim.txt", kVictim},
    {"Colon", "a:b.PRO", "colon\r\n"},
    {"Star", "x*y.PRO", "star\r\n"},
    {"Question", "what?.PRO", "question\r\n"},
    {"Quote", "say\"so.PRO", "quote\r\n"},
    {"Angles", "<in>.PRO", "angles\r\n"},
    {"Bar", "a|b.PRO", "bar\r\n"},
    {"ControlCharacter", "bell\a.PRO", "bell\r\n"},
};

void PrintTo(const OddName& odd, std::ostream* out) {
  *out << odd.name;
}

class ConfinementArchiveNameTest : public testing::TestWithParam<OddName> {};

TEST_P(ConfinementArchiveNameTest, AFileWhoseNameCannotBeIsNotCopied) {
  const OddName& odd = GetParam();
  Surroundings s;
  make_sample_game(s.game());
  write_file(s.game() / "waa/all" / odd.file_name, odd.bytes);
  FolderSnapshot game_before = folder_snapshot(s.game());
  FolderSnapshot outside_before = outside_snapshot(s.root());

  RunResult installed = install(s.game());
  expect_outside_unchanged(outside_before, s.root(), installed.output);
  fs::path items = s.game() / "data/proto/items";
  EXPECT_FALSE(fs::exists(fs::symlink_status(items / odd.file_name)))
      << installed.output;
  // Wine shows the Windows build each such name as it is, backslashes and
  // all, so both builds can tell. The built-in XCOPY leaves that one file
  // out; Wine's would copy it, so the Windows build makes none of the
  // folder's copies.
  int not_copied = 1;
  if (running_windows_build()) {
    not_copied = 0;
    for (const auto& entry : fs::directory_iterator(s.game() / "waa/all"))
      not_copied += entry.is_regular_file();
  }
  EXPECT_TRUE(said(installed, copy_not_complete("waa\\all", not_copied)))
      << installed.output;

  RunResult undo = uninstall(s.game());
  expect_outside_unchanged(outside_before, s.root(), undo.output);
  EXPECT_EQ(kVictim, read_file(s.root() / "victim.txt"));
  expect_success_only_if_as_it_was(game_before, s.game(), undo.output);
}

INSTANTIATE_TEST_SUITE_P(,
                         ConfinementArchiveNameTest,
                         testing::ValuesIn(kOddNames),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Links planted in TOLMBack, to the player's files and folders beside the
// game, before an install or before an uninstall (after an install). A
// link there is none of the installer's making: it is never followed, and
// the uninstall never says the game is as it was while one is there.

struct PlantedLink {
  const char* name;
  // Planted after an install rather than before one.
  bool after_install;
  // TOLMBack itself is the link: the uninstall must not say that there is
  // nothing to undo, as if all were well.
  bool undo_folder_itself;
  std::function<void(const Surroundings&)> plant;
};

fs::path undo_folder(const Surroundings& s) {
  return s.game() / "TOLMBack";
}

// Moves `below` of TOLMBack (or TOLMBack itself when empty) out beside
// the game as `outside_name`, and leaves a link to it in its place.
void move_out_and_link(const Surroundings& s,
                       const std::string& below,
                       const std::string& outside_name) {
  fs::path in_game = below.empty() ? undo_folder(s) : undo_folder(s) / below;
  fs::path moved = s.outside() / outside_name;
  fs::rename(in_game, moved);
  if (fs::is_directory(moved))
    fs::create_directory_symlink(moved, in_game);
  else
    fs::create_symlink(moved, in_game);
}

const std::vector<PlantedLink> kPlantedLinks = {
    {"LockBeforeInstall", false, false,
     [](const Surroundings& s) {
       fs::create_directory(undo_folder(s));
       fs::create_symlink(s.outside() / "diary.txt", undo_folder(s) / "lock");
     }},
    {"LockBeforeUninstall", true, false,
     [](const Surroundings& s) {
       fs::remove(undo_folder(s) / "lock");
       fs::create_symlink(s.outside() / "diary.txt", undo_folder(s) / "lock");
     }},
    {"RecordBeforeInstall", false, false,
     [](const Surroundings& s) {
       fs::create_directory(undo_folder(s));
       fs::create_symlink(s.outside() / "x", undo_folder(s) / "record");
     }},
    {"RecordBeforeUninstall", true, false,
     [](const Surroundings& s) { move_out_and_link(s, "record", "record"); }},
    {"GoneBeforeInstall", false, false,
     [](const Surroundings& s) {
       fs::create_directory(undo_folder(s));
       fs::create_directory_symlink(s.outside() / "dir",
                                    undo_folder(s) / "gone");
     }},
    {"GoneBeforeUninstall", true, false,
     [](const Surroundings& s) {
       fs::create_directory_symlink(s.outside() / "dir",
                                    undo_folder(s) / "gone");
     }},
    // An empty folder: nothing in it keeps TOLMBack, so the uninstall
    // comes to the removal of TOLMBack.
    {"RunFolderBeforeInstall", false, false,
     [](const Surroundings& s) {
       fs::create_directory(undo_folder(s));
       fs::create_directory_symlink(s.outside() / "empty",
                                    undo_folder(s) / "1");
     }},
    {"RunFolderBeforeUninstall", true, false,
     [](const Surroundings& s) { move_out_and_link(s, "1", "one"); }},
    {"UndoFolderBeforeInstall", false, true,
     [](const Surroundings& s) {
       fs::create_directory(s.outside() / "back");
       fs::create_directory_symlink(s.outside() / "back", undo_folder(s));
     }},
    {"UndoFolderBeforeUninstall", true, true,
     [](const Surroundings& s) { move_out_and_link(s, "", "back"); }},
};

void PrintTo(const PlantedLink& link, std::ostream* out) {
  *out << link.name;
}

class ConfinementLinkTest : public testing::TestWithParam<PlantedLink> {};

TEST_P(ConfinementLinkTest, ALinkInTolmBackIsNeverFollowed) {
  const PlantedLink& link = GetParam();
  Surroundings s;
  make_sample_game(s.game(), kOverOtherMods);
  if (link.after_install) {
    RunResult first = install(s.game());
    ASSERT_TRUE(fs::exists(s.game() / "TOLMBack/record")) << first.output;
    ASSERT_TRUE(fs::exists(s.game() / "TOLMBack/1")) << first.output;
  }
  link.plant(s);
  FolderSnapshot outside_before = outside_snapshot(s.root());
  if (!link.after_install) {
    RunResult installed = install(s.game());
    expect_outside_unchanged(outside_before, s.root(), installed.output);
  }
  if (link.undo_folder_itself) {
    // The status lists nothing through it as the game's saved originals.
    RunOptions status_options;
    status_options.args = {"status"};
    RunResult status = run_installer_in(s.game(), status_options);
    EXPECT_NE(0, status.exit_status) << status.output;
    EXPECT_TRUE(said(status,
                     "Saved originals: none listed, since TOLMBack is a link, "
                     "which the installer never makes; the uninstall leaves "
                     "what it points at."))
        << status.output;
    EXPECT_FALSE(said(status, "file(s) in TOLMBack\\")) << status.output;
  }
  RunResult undo = uninstall(s.game());
  expect_outside_unchanged(outside_before, s.root(), undo.output);
  EXPECT_FALSE(said(undo, kUninstalledLine)) << undo.output;
  if (link.undo_folder_itself) {
    EXPECT_FALSE(said(undo, kNothingToUndoText)) << undo.output;
    EXPECT_TRUE(said(undo, kDamagedRecordLine)) << undo.output;
  }
}

INSTANTIATE_TEST_SUITE_P(,
                         ConfinementLinkTest,
                         testing::ValuesIn(kPlantedLinks),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Links in data to the player's files beside the game, where the install
// writes: a symbolic link, and a second name (hard link) of a file beside
// the game. Neither file beside the game gets the mod's bytes, and after
// the uninstall both are as they were.

TEST(ConfinementDataLinkTest, NoFileBesideTheGameIsWrittenThroughALink) {
  Surroundings s;
  make_sample_game(s.game());
  fs::path items = s.game() / "data/proto/items";
  fs::create_directories(items);
  fs::create_symlink(s.outside() / "diary.txt", items / "00000001.PRO");
  fs::create_hard_link(s.outside() / "x", items / "00000016.PRO");
  FolderSnapshot game_before = folder_snapshot(s.game());
  FolderSnapshot outside_before = outside_snapshot(s.root());

  RunResult installed = install(s.game());
  EXPECT_EQ(kDiary, read_file(s.outside() / "diary.txt")) << installed.output;
  EXPECT_EQ(kOutsideX, read_file(s.outside() / "x")) << installed.output;
  RunResult undo = uninstall(s.game());
  expect_outside_unchanged(outside_before, s.root(), undo.output);
  expect_success_only_if_as_it_was(game_before, s.game(), undo.output);
}

// ---------------------------------------------------------------------------
// Links in the archive's folders (an archive unpacked on Linux keeps its
// links), to the player's folders and files beside the game, then the
// whole install with its final "q", which removes the archive's folders
// and marker file. The command processor that removes them follows every
// link it meets (Wine's RD /S /Q deletes what a Unix link points at): each
// link is removed as itself, or the line is not run and said. Nothing
// beside the game changes.

struct ArchiveLink {
  const char* name;
  std::function<void(const Surroundings&)> plant;
};

const std::vector<ArchiveLink> kArchiveLinks = {
    // The whole folder kept beside the game, the copies read from there.
    {"ArchiveFolderIsALink",
     [](const Surroundings& s) {
       fs::rename(s.game() / "waa", s.outside() / "waa");
       fs::create_directory_symlink(s.outside() / "waa", s.game() / "waa");
     }},
    {"FolderInTheArchiveIsALink",
     [](const Surroundings& s) {
       fs::create_directory_symlink(s.outside() / "dir", s.game() / "waa/keep");
     }},
    {"FolderDeepInTheArchiveIsALink",
     [](const Surroundings& s) {
       fs::create_directory_symlink(s.outside() / "dir",
                                    s.game() / "critters/base/keep");
     }},
    {"FileInTheArchiveIsALink",
     [](const Surroundings& s) {
       fs::create_symlink(s.outside() / "x", s.game() / "sounds/keep.txt");
     }},
    {"MarkerFileIsALink",
     [](const Surroundings& s) {
       fs::remove(s.game() / "fallout2.tolm");
       fs::create_symlink(s.outside() / "diary.txt",
                          s.game() / "fallout2.tolm");
     }},
};

void PrintTo(const ArchiveLink& link, std::ostream* out) {
  *out << link.name;
}

class ConfinementArchiveLinkTest : public testing::TestWithParam<ArchiveLink> {
};

TEST_P(ConfinementArchiveLinkTest, TheFinalRemovalsNeverFollowALink) {
  Surroundings s;
  make_sample_game(s.game());
  GetParam().plant(s);
  FolderSnapshot outside_before = outside_snapshot(s.root());
  RunResult installed =
      run_expecting_success(s.game(), {"install"}, kTypicalInstallAnswers);
  expect_outside_unchanged(outside_before, s.root(), installed.output);
  // What stays of the archive is said.
  for (const char* folder : {"critters", "waa", "sounds"}) {
    if (fs::exists(fs::symlink_status(s.game() / folder)))
      EXPECT_TRUE(said(installed, "The folder " + std::string(folder) +
                                      " could not be removed."))
          << installed.output;
  }
  if (fs::exists(fs::symlink_status(s.game() / "fallout2.tolm")))
    EXPECT_TRUE(said(installed, "The file fallout2.tolm could not be deleted."))
        << installed.output;
  RunResult undo = uninstall(s.game());
  expect_outside_unchanged(outside_before, s.root(), undo.output);
}

INSTANTIATE_TEST_SUITE_P(,
                         ConfinementArchiveLinkTest,
                         testing::ValuesIn(kArchiveLinks),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Second names (hard links) of files beside the game where the installer
// writes: Fallout2.exe and ddraw.ini before an install, TOLMBack's record,
// lock and log after one. The patch and the rewrite give the game's file a
// file of its own first (the Windows build does not patch such a
// Fallout2.exe, and says so); a record, lock or log with a second name is
// damage, so nothing is changed. Nothing beside the game changes, and the
// uninstall says the game is as it was only when it is.

struct SecondName {
  const char* name;
  // The file in the game folder given a second name beside the game.
  const char* file;
  bool after_install;
};

const std::vector<SecondName> kSecondNames = {
    {"GameExe", "Fallout2.exe", false},  {"DdrawIni", "ddraw.ini", false},
    {"Record", "TOLMBack/record", true}, {"Lock", "TOLMBack/lock", true},
    {"Log", "TOLMBack/log.txt", true},
};

void PrintTo(const SecondName& c, std::ostream* out) {
  *out << c.name;
}

class ConfinementSecondNameTest : public testing::TestWithParam<SecondName> {};

TEST_P(ConfinementSecondNameTest, NothingIsWrittenThroughASecondName) {
  const SecondName& c = GetParam();
  Surroundings s;
  make_sample_game(s.game(), kOverOtherMods);
  FolderSnapshot game_before = folder_snapshot(s.game());
  if (c.after_install)
    install(s.game());
  ASSERT_TRUE(fs::exists(s.game() / c.file));
  fs::create_hard_link(s.game() / c.file, s.outside() / "second-name");
  FolderSnapshot outside_before = outside_snapshot(s.root());
  RunResult installed = install(s.game());
  expect_outside_unchanged(outside_before, s.root(), installed.output);
  if (c.after_install) {
    EXPECT_TRUE(said(installed, kDamagedRecordLine)) << installed.output;
    EXPECT_TRUE(said(installed, "TOLMBack\\" +
                                    fs::path(c.file).filename().string() +
                                    " has a second name (a hard link), which "
                                    "the installer never makes."))
        << installed.output;
  } else if (running_windows_build() && c.file == std::string("Fallout2.exe")) {
    // Its copy under Wine could not keep the file's permission bits.
    EXPECT_TRUE(said(installed,
                     "Fallout2.exe has a second name elsewhere (a hard link), "
                     "so it was not modified."))
        << installed.output;
  } else {
    EXPECT_TRUE(said(installed, kDravekCrcLine)) << installed.output;
  }
  RunResult undo = uninstall(s.game());
  expect_outside_unchanged(outside_before, s.root(), undo.output);
  if (c.after_install)
    EXPECT_TRUE(said(undo, kDamagedRecordLine)) << undo.output;
  else
    EXPECT_TRUE(said(undo, kUninstalledLine)) << undo.output;
  expect_success_only_if_as_it_was(game_before, s.game(), undo.output);
}

INSTANTIATE_TEST_SUITE_P(,
                         ConfinementSecondNameTest,
                         testing::ValuesIn(kSecondNames),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// A whole game folder copied with its files linked (cp -al) after an
// install: the copy's runs change nothing of the first folder: its
// Fallout2.exe, TOLMBack's lock, record and log included.
TEST(ConfinementLinkedCopyTest, AGameFolderCopiedWithLinksLeavesTheFirstAlone) {
  Surroundings s;
  fs::path first = s.outside() / "first";
  make_sample_game(first, kOverOtherMods);
  install(first);
  std::string copy =
      "cp -al '" + first.string() + "/.' '" + s.game().string() + "/'";
  ASSERT_EQ(0, std::system(copy.c_str()));
  FolderSnapshot outside_before = outside_snapshot(s.root());
  for (const auto& [args, input] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"install"}, kTypicalAnswersBeforeQuit},
           {{"uninstall"}, "y\n"},
           {kTypicalChoiceArgs, ""},
           {{"install", "--again"}, ""}}) {
    RunOptions options;
    options.args = args;
    options.input = input;
    RunResult run = run_installer_in(s.game(), options);
    expect_outside_unchanged(outside_before, s.root(), run.output);
  }
}

// ---------------------------------------------------------------------------
// Fallout2.exe with a second name beside the game, and a run killed while
// it gives Fallout2.exe a file of its own (a copy beside it, then moved
// over it): the part of that copy it leaves is the installer's where the
// record says a copy was begun, and the next install or the uninstall
// removes it; a file of that name that no record proves the installer's
// is kept and said. Nothing beside the game changes. The Windows build
// makes no such copy.

const std::string kExePart = "Fallout2.exe.tolm-part";
const std::string kPlayersPart = "a file of the player's of that name\r\n";

struct ExePartCase {
  const char* name;
  // The second name comes after an install, and the uninstall is killed;
  // else it comes before, and the install is killed.
  bool uninstall_killed;
  // Else a file of the player's lies at the part's name, and nothing is
  // killed.
  bool killed;
  // Runs after the killed one (or the planting), each the installer's
  // arguments and input.
  std::vector<std::pair<std::vector<std::string>, std::string>> next;
};

const std::vector<ExePartCase> kExePartCases = {
    {"InstallKilledThenUninstall", false, true, {{{"uninstall"}, "y\n"}}},
    {"InstallKilledThenInstall",
     false,
     true,
     {{{"install"}, kTypicalAnswersBeforeQuit}, {{"uninstall"}, "y\n"}}},
    {"UninstallKilledThenUninstall", true, true, {{{"uninstall"}, "y\n"}}},
    {"PlayersFileAtThatName",
     false,
     false,
     {{{"install"}, kTypicalAnswersBeforeQuit}, {{"uninstall"}, "y\n"}}},
};

void PrintTo(const ExePartCase& c, std::ostream* out) {
  *out << c.name;
}

class ConfinementExePartTest : public testing::TestWithParam<ExePartCase> {};

TEST_P(ConfinementExePartTest, ACopyCutShortIsRemovedOnlyWhenProven) {
  if (running_windows_build())
    GTEST_SKIP() << "the Windows build gives Fallout2.exe no file of its own";
  const ExePartCase& c = GetParam();
  Surroundings s;
  // Large enough that the copy takes a while.
  make_sample_game(s.game(), SampleSize{.exe_bytes = 64 << 20});
  FolderSnapshot game_before = folder_snapshot(s.game());
  fs::path part = s.game() / kExePart;
  if (c.uninstall_killed)
    install(s.game());
  fs::create_hard_link(s.game() / "Fallout2.exe", s.outside() / "second-name");
  if (!c.killed)
    write_file(part, kPlayersPart);
  FolderSnapshot outside_before = outside_snapshot(s.root());
  if (c.killed) {
    RunOptions killed;
    killed.args = {c.uninstall_killed ? "uninstall" : "install"};
    killed.input = c.uninstall_killed ? "y\n" : kTypicalAnswersBeforeQuit;
    killed.kill_when = [&](const std::string&) { return fs::exists(part); };
    RunResult run = run_installer_in(s.game(), killed);
    ASSERT_EQ(-1, run.exit_status) << "not killed during the copy:\n"
                                   << run.output;
    ASSERT_TRUE(fs::exists(part)) << run.output;
  }
  for (const auto& [args, input] : c.next) {
    RunResult run = run_expecting_success(s.game(), args, input);
    expect_outside_unchanged(outside_before, s.root(), run.output);
    if (c.uninstall_killed) {
      // Nothing in the record proves it the installer's.
      EXPECT_TRUE(said(run, "Left as it is: " + kExePart +
                                " (it may not be the installer's)."))
          << run.output;
      EXPECT_FALSE(said(run, kUninstalledLine)) << run.output;
    } else if (c.killed) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(part))) << run.output;
    } else {
      EXPECT_EQ(kPlayersPart, read_file(part)) << run.output;
      if (args.front() == "install")
        EXPECT_TRUE(said(run, "A file named " + kExePart +
                                  " is in the way and may not be the "
                                  "installer's, so Fallout2.exe was not "
                                  "modified."))
            << run.output;
    }
    if (!c.uninstall_killed && c.killed && args.front() == "install")
      EXPECT_TRUE(said(run, kDravekCrcLine)) << run.output;
    expect_success_only_if_as_it_was(game_before, s.game(), run.output,
                                     {kExePart});
  }
}

INSTANTIATE_TEST_SUITE_P(,
                         ConfinementExePartTest,
                         testing::ValuesIn(kExePartCases),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// As the unprivileged player: a file of the player's at a target name that
// the player cannot read, and a target folder the player cannot list. The
// install makes no copy whose target it could not read or list, and says
// so; after a second install and the uninstall, the player's file is in
// its place or kept in TOLMBack.

const std::string kPlayersFile = "the player's own item file\r\n";

struct UnreadableCase {
  const char* name;
  // Made unreadable once the game folder is the player's.
  std::function<void(const fs::path& game)> take_away;
};

const std::vector<UnreadableCase> kUnreadableCases = {
    {"UnreadableTarget",
     [](const fs::path& game) {
       fs::permissions(game / "data/proto/items/00000001.PRO", fs::perms(0));
     }},
    // Write and search, but no reading of the listing.
    {"UnlistableTargetFolder",
     [](const fs::path& game) {
       fs::permissions(game / "data/proto/items", fs::perms(0300));
     }},
};

void PrintTo(const UnreadableCase& c, std::ostream* out) {
  *out << c.name;
}

class ConfinementPlayerTest : public testing::TestWithParam<UnreadableCase> {};

TEST_P(ConfinementPlayerTest, ATargetThatCannotBeReadIsNotOverwritten) {
  SKIP_UNLESS_AS_NOBODY();
  Surroundings s;
  make_sample_game(s.game());
  fs::path players = s.game() / "data/proto/items/00000001.PRO";
  write_file(players, kPlayersFile);
  ASSERT_TRUE(give_to_nobody(s.game()));
  GetParam().take_away(s.game());
  FolderSnapshot game_before = folder_snapshot(s.game());
  FolderSnapshot outside_before = outside_snapshot(s.root());

  RunResult first = install(s.game(), true);
  EXPECT_TRUE(said(first, kNotSavedText)) << first.output;
  RunResult second = install(s.game(), true);
  RunResult undo = uninstall(s.game(), true);

  // Looked at as root, who may read what the player may not.
  bool in_place = fs::is_regular_file(fs::symlink_status(players)) &&
                  read_file(players) == kPlayersFile;
  bool kept = false;
  if (fs::is_directory(s.game() / "TOLMBack"))
    for (const auto& entry :
         fs::recursive_directory_iterator(s.game() / "TOLMBack"))
      kept = kept || (entry.is_regular_file() &&
                      read_file(entry.path()) == kPlayersFile);
  EXPECT_TRUE(in_place || kept)
      << "the player's file is lost; the installs said\n"
      << first.output << second.output << "and the uninstall\n"
      << undo.output;
  expect_success_only_if_as_it_was(game_before, s.game(), undo.output);
  expect_outside_unchanged(outside_before, s.root(), undo.output);
}

INSTANTIATE_TEST_SUITE_P(,
                         ConfinementPlayerTest,
                         testing::ValuesIn(kUnreadableCases),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// TEMP: the record of a run that was stopped just after the rewritten
// ddraw.ini took the place of the original (a "t TEMP" line and no "T
// TEMP"), then a file of the player's named TEMP. The installer removes a
// TEMP only when it holds what the installer wrote there: the uninstall
// and the next install both leave the player's.

const std::string kPlayersTemp = "the player's notes, in a file named TEMP\r\n";

struct TempCase {
  const char* name;
  int version;
  std::vector<std::string> args;
  std::string input;
};

const std::vector<TempCase> kTempCases = {
    {"Uninstall_version2", 2, {"uninstall"}, "y\n"},
    {"Uninstall_version1", 1, {"uninstall"}, "y\n"},
    {"NextInstall_version2", 2, {"install"}, kTypicalAnswersBeforeQuit},
    {"NextInstall_version1", 1, {"install"}, kTypicalAnswersBeforeQuit},
};

void PrintTo(const TempCase& c, std::ostream* out) {
  *out << c.name;
}

class ConfinementTempTest : public testing::TestWithParam<TempCase> {};

TEST_P(ConfinementTempTest, ThePlayersTempIsLeft) {
  const TempCase& c = GetParam();
  Surroundings s;
  make_sample_game(s.game());
  const std::string rewritten =
      sample_ddraw_ini_with_entry("ExtraCRC=0xe348e17f");
  write_file(s.game() / "ddraw.ini", rewritten);
  write_file(s.game() / "TOLMBack/1/ddraw.ini", kSampleDdrawIni);
  CraftedRecord record{c.version, {run_line(c.version, "1")}};
  if (c.version >= 2)
    record.lines.push_back(answers_line("aryyy"));
  record.lines.push_back(temp_line("TEMP"));
  record.lines.push_back(write_saved(c.version, "ddraw.ini", "1",
                                     print_of(kSampleDdrawIni),
                                     print_of(rewritten), ""));
  write_crafted_record(s.game(), record);
  write_file(s.game() / "TEMP", kPlayersTemp);
  FolderSnapshot outside_before = outside_snapshot(s.root());

  RunResult run = run_expecting_success(s.game(), c.args, c.input);
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(s.game() / "TEMP")))
      << run.output;
  EXPECT_EQ(kPlayersTemp, read_file(s.game() / "TEMP")) << run.output;
  expect_outside_unchanged(outside_before, s.root(), run.output);
}

INSTANTIATE_TEST_SUITE_P(,
                         ConfinementTempTest,
                         testing::ValuesIn(kTempCases),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Letter case (the native build; Windows takes both spellings for one
// folder anyway): a game whose data folders are spelled DATA\PROTO\ITEMS
// gets the install there; then another mod adds a folder data\proto\items
// in lower case with a file of its own, at a name the install wrote or at
// one of its own. The uninstall does not say the game is as it was while
// the installed files are still in DATA, and leaves the other mod's file.

class ConfinementLetterCaseTest : public testing::TestWithParam<const char*> {};

TEST_P(ConfinementLetterCaseTest, AFolderInAnotherCaseHidesNoInstalledFile) {
  if (running_windows_build())
    GTEST_SKIP() << "Windows takes DATA and data for one folder";
  Surroundings s;
  make_sample_game(s.game());
  fs::create_directories(s.game() / "DATA/PROTO/ITEMS");
  FolderSnapshot game_before = folder_snapshot(s.game());
  FolderSnapshot outside_before = outside_snapshot(s.root());
  RunResult installed = install(s.game());
  ASSERT_TRUE(fs::exists(s.game() / "DATA/PROTO/ITEMS/00000001.PRO"))
      << installed.output;

  const std::string other = "another mod's file, in lower case folders\r\n";
  const std::string others = "data/proto/items/" + std::string(GetParam());
  write_file(s.game() / others, other);
  RunResult undo = uninstall(s.game());
  EXPECT_EQ(other, read_file(s.game() / others)) << undo.output;
  expect_success_only_if_as_it_was(
      game_before, s.game(), undo.output,
      {"data", "data/proto", "data/proto/items", others});
  expect_outside_unchanged(outside_before, s.root(), undo.output);
}

INSTANTIATE_TEST_SUITE_P(,
                         ConfinementLetterCaseTest,
                         testing::Values("00000001.PRO", "OTHERMOD.PRO"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

// ---------------------------------------------------------------------------
// A FIFO where the install writes a file (the native build): no file to
// read or write, so it is left, and the install and the uninstall end
// rather than wait for a writer that never comes.

struct FifoCase {
  const char* name;
  std::string path;
};

const std::vector<FifoCase> kFifoCases = {
    {"ItemFile", "data/proto/items/00000001.PRO"},
    {"CritterFile", "data/proto/critters/00000003.PRO"},
    {"DdrawIni", "ddraw.ini"},
};

void PrintTo(const FifoCase& c, std::ostream* out) {
  *out << c.name;
}

class ConfinementFifoTest : public testing::TestWithParam<FifoCase> {};

TEST_P(ConfinementFifoTest, AFifoAtATargetIsLeftAndNothingHangs) {
  if (running_windows_build())
    GTEST_SKIP() << "Windows has no FIFO: the native build's case";
  Surroundings s;
  make_sample_game(s.game());
  fs::path fifo = s.game() / GetParam().path;
  fs::create_directories(fifo.parent_path());
  fs::remove(fifo);
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  FolderSnapshot game_before = folder_snapshot(s.game());
  FolderSnapshot outside_before = outside_snapshot(s.root());

  RunOptions options;
  options.input = kTypicalAnswersBeforeQuit;
  // Far beyond what an install of the sample takes on a busy machine.
  options.timeout_seconds = 30;
  RunResult installed = run_installer_in(s.game(), options);
  EXPECT_FALSE(installed.timed_out) << installed.output;
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo))) << installed.output;

  options.args = {"uninstall"};
  options.input = "y\n";
  RunResult undo = run_installer_in(s.game(), options);
  EXPECT_FALSE(undo.timed_out) << undo.output;
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo))) << undo.output;
  expect_success_only_if_as_it_was(game_before, s.game(), undo.output);
  expect_outside_unchanged(outside_before, s.root(), undo.output);
}

INSTANTIATE_TEST_SUITE_P(,
                         ConfinementFifoTest,
                         testing::ValuesIn(kFifoCases),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// A read of the record that fails (a disk error, a USB stick pulled out)
// proves nothing: natively, the installer with the read fault hook fails
// the Nth open or read of the file it reads whole, for N over every one of
// the uninstall's and a second install's. Neither changes anything, and
// the uninstall says it could not read.
TEST(ConfinementReadFaultTest, AFailedReadOfTheRecordChangesNothing) {
  const char* faulty = getenv("TOLM_FAULTY_BINARY");
  if (running_windows_build() || faulty == nullptr || *faulty == '\0')
    GTEST_SKIP() << "only the native build has the read fault hook";
  const std::set<std::string> lock = {"TOLMBack/lock", "TOLMBack/log.txt"};
  ScratchDir installed;
  make_sample_game(installed.path(), kOverOtherMods);
  install(installed.path());
  bool uninstall_read = false, install_read = false;
  for (int n = 1; n <= 8 && !(uninstall_read && install_read); ++n) {
    SCOPED_TRACE("read " + std::to_string(n) + " fails");
    setenv("TOLM_FAULT_READS", std::to_string(n).c_str(), 1);
    for (bool uninstall : {true, false}) {
      if (uninstall ? uninstall_read : install_read)
        continue;
      ScratchDir game;
      fs::copy(installed.path(), game.path(),
               fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      FolderSnapshot before = folder_snapshot(game.path());
      RunOptions options;
      options.program = faulty;
      options.args = {uninstall ? "uninstall" : "install"};
      options.input = uninstall ? "y\n" : kTypicalAnswersBeforeQuit;
      RunResult run = run_installer_in(game.path(), options);
      EXPECT_EQ(expected_status(options.args, run.output), run.exit_status)
          << run.output;
      bool failed =
          said(run,
               "The record in TOLMBack cannot be read, so nothing was "
               "changed.") ||
          said(run, kNotSavedText);
      // Once the Nth read is past the run's last, the run reads whole.
      if (!failed) {
        (uninstall ? uninstall_read : install_read) = true;
        continue;
      }
      EXPECT_FALSE(said(run, kUninstalledLine)) << run.output;
      EXPECT_EQ("",
                snapshot_changes(before, folder_snapshot(game.path()), lock))
          << run.output;
    }
  }
  unsetenv("TOLM_FAULT_READS");
  EXPECT_TRUE(uninstall_read && install_read)
      << "a run never got past the failed reads";
}

}  // namespace

namespace {

// A folder the install made that cannot be removed at the end (its parent
// was made read-only for the player since) is left and said: the uninstall
// does not say the game is as it was while it is there.
TEST(ConfinementEndTest, AFolderThatCannotBeRemovedIsNoSuccess) {
  SKIP_UNLESS_AS_NOBODY();
  Surroundings s;
  make_sample_game(s.game());
  ASSERT_TRUE(give_to_nobody(s.game()));
  install(s.game(), true);
  ASSERT_TRUE(fs::is_directory(s.game() / "data/sound/sfx"));
  // The files in data\sound\sfx can go; the folder itself cannot.
  fs::permissions(s.game() / "data/sound", fs::perms(0555));
  RunResult undo = uninstall(s.game(), true);
  fs::permissions(s.game() / "data/sound", fs::perms(0755));
  EXPECT_TRUE(fs::is_directory(s.game() / "data/sound/sfx"));
  EXPECT_FALSE(said(undo, kUninstalledLine)) << undo.output;
  EXPECT_TRUE(said(undo,
                   "Left as it is: data\\sound\\sfx (cannot be changed "
                   "here)."))
      << undo.output;
}

}  // namespace
