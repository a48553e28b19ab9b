// The uninstall over a record or originals that were damaged after the
// install: the record deleted, cut at every line boundary and inside lines,
// a byte changed in each line, a line doubled, a saved original changed or
// deleted, the disk full while a line was appended. Whatever the damage:
// every original of the player's is in its place or kept in TOLMBack or
// TOLMBack.exe, no damaged content is put back, and "The game is as it
// was!" comes only when it is. Also: links in data, a killed copy followed
// by another mod, the records of each version as files, and two installers
// racing.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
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

bool in_archive(const std::string& path) {
  std::string top = path.substr(0, path.find('/'));
  return top == "waa" || top == "critters" || top == "sounds" ||
         top == "fallout2.tolm";
}

// The contents part of a snapshot item (after its permission bits).
std::string contents_of_item(const std::string& item) {
  return item.substr(item.find(' ') + 1);
}

// The invariant over the folder after an uninstall of a damaged install:
// each of the player's files (what was there `before`, less the archive) is
// in its place, or its contents are kept somewhere in TOLMBack or in
// TOLMBack.exe; `damaged` contents are nowhere outside TOLMBack; and the
// success line came only if the folder is back as it was.
// The contents the damage itself destroyed (a saved original's) are left out.
struct Harm {
  std::set<std::string> damaged;
  std::set<std::string> destroyed;
};

void expect_nothing_lost(const FolderSnapshot& before,
                         const fs::path& game,
                         const std::string& output,
                         const Harm& harm = {}) {
  const std::set<std::string>& damaged = harm.damaged;
  FolderSnapshot now = folder_snapshot(game);
  std::set<std::string> kept;
  for (const auto& [path, item] : now) {
    if (path.rfind("TOLMBack", 0) == 0)
      kept.insert(contents_of_item(item));
  }
  for (const auto& [path, item] : before) {
    if (in_archive(path) || item.find(" folder") != std::string::npos ||
        harm.destroyed.count(contents_of_item(item)) > 0)
      continue;
    auto found = now.find(path);
    bool in_place = found != now.end() &&
                    contents_of_item(found->second) == contents_of_item(item);
    EXPECT_TRUE(in_place || kept.count(contents_of_item(item)) > 0)
        << path << " is lost\n"
        << output;
  }
  for (const auto& [path, item] : now) {
    if (path.rfind("TOLMBack", 0) != 0)
      EXPECT_EQ(0u, damaged.count(contents_of_item(item)))
          << "damaged contents put back at " << path;
  }
  if (output.find(kUninstalledLine) != std::string::npos) {
    FolderSnapshot a, b;
    for (const auto& [path, item] : before)
      if (!in_archive(path))
        a[path] = item;
    for (const auto& [path, item] : now)
      if (!in_archive(path))
        b[path] = item;
    EXPECT_EQ("", snapshot_changes(a, b)) << "success said, but\n" << output;
  }
}

// The record's lines, each with its line break.
std::vector<std::string> record_lines(const fs::path& game) {
  std::string text = read_file(game / "TOLMBack/record");
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

void write_record(const fs::path& game, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line;
  write_file(game / "TOLMBack/record", text);
}

// The saved originals below TOLMBack's run folders.
std::vector<fs::path> saved_originals(const fs::path& game) {
  std::vector<fs::path> saved;
  for (const auto& entry : fs::recursive_directory_iterator(game / "TOLMBack"))
    if (entry.is_regular_file() && entry.path().filename() != "record" &&
        entry.path().filename() != "lock")
      saved.push_back(entry.path());
  return saved;
}

struct Damage {
  std::string name;
  // Damages the installed game; returns contents that must not come back,
  // and those it destroyed.
  std::function<Harm(const fs::path&)> apply;
};

// Every kind of damage, at every line of the record of the typical install
// over other mods' files.
std::vector<Damage> damages(const fs::path& installed) {
  std::vector<Damage> all;
  all.push_back({"the record deleted", [](const fs::path& game) {
                   fs::remove(game / "TOLMBack/record");
                   return Harm{};
                 }});
  size_t lines = record_lines(installed).size();
  for (size_t i = 0; i < lines; ++i) {
    all.push_back(
        {"cut after line " + std::to_string(i), [i](const fs::path& game) {
           std::vector<std::string> kept = record_lines(game);
           kept.resize(i);
           write_record(game, kept);
           return Harm{};
         }});
    all.push_back(
        {"cut inside line " + std::to_string(i), [i](const fs::path& game) {
           std::vector<std::string> kept = record_lines(game);
           kept.resize(i + 1);
           kept[i] = kept[i].substr(0, kept[i].size() / 2);
           write_record(game, kept);
           return Harm{};
         }});
    all.push_back({"a byte changed in line " + std::to_string(i),
                   [i](const fs::path& game) {
                     std::vector<std::string> changed = record_lines(game);
                     std::string& line = changed[i];
                     size_t at = line.size() / 2;
                     line[at] = line[at] == 'x' ? 'y' : 'x';
                     write_record(game, changed);
                     return Harm{};
                   }});
    all.push_back(
        {"line " + std::to_string(i) + " doubled", [i](const fs::path& game) {
           std::vector<std::string> doubled = record_lines(game);
           doubled.insert(doubled.begin() + static_cast<long>(i), doubled[i]);
           write_record(game, doubled);
           return Harm{};
         }});
  }
  size_t originals = saved_originals(installed).size();
  for (size_t i = 0; i < originals; ++i) {
    all.push_back({"saved original " + std::to_string(i) + " changed",
                   [i](const fs::path& game) {
                     fs::path saved = saved_originals(game)[i];
                     std::string lost = "file " + read_file(saved);
                     std::string bad = "damaged in TOLMBack\r\n";
                     fs::permissions(saved, fs::perms::owner_write,
                                     fs::perm_options::add);
                     // A new file: the saved original may be a second name
                     // of the player's file.
                     fs::remove(saved);
                     write_file(saved, bad);
                     return Harm{{"file " + bad}, {lost}};
                   }});
    all.push_back({"saved original " + std::to_string(i) + " deleted",
                   [i](const fs::path& game) {
                     fs::path saved = saved_originals(game)[i];
                     std::string lost = "file " + read_file(saved);
                     fs::remove(saved);
                     return Harm{{}, {lost}};
                   }});
  }
  return all;
}

void lay_out_installed(const fs::path& game) {
  make_sample_game(game, kOverOtherMods);
  RunResult install =
      run_expecting_success(game, {"install"}, kTypicalAnswersBeforeQuit);
  ASSERT_NE(std::string::npos, install.output.find(kDravekCrcLine))
      << install.output;
}

TEST(UndoDamageTest, NothingOfThePlayersIsLostWhateverTheDamage) {
  ScratchDir fresh;
  make_sample_game(fresh.path(), kOverOtherMods);
  FolderSnapshot before = folder_snapshot(fresh.path());
  ScratchDir probe;
  lay_out_installed(probe.path());
  ASSERT_FALSE(saved_originals(probe.path()).empty());
  int succeeded = 0, damaged_said = 0;
  // Under Wine, where each run takes seconds, every twelfth kind of damage.
  size_t step = running_windows_build() ? 12 : 1;
  std::vector<Damage> all = damages(probe.path());
  for (size_t i = 0; i < all.size(); i += step) {
    const Damage& damage = all[i];
    SCOPED_TRACE(damage.name);
    ScratchDir game;
    lay_out_installed(game.path());
    Harm bad = damage.apply(game.path());
    RunResult undo = run_expecting_success(game.path(), {"uninstall"}, "y\n");
    expect_nothing_lost(before, game.path(), undo.output, bad);
    succeeded += undo.output.find(kUninstalledLine) != std::string::npos;
    damaged_said += undo.output.find("damaged") != std::string::npos;
    // A second uninstall changes nothing that the first one kept.
    RunResult again = run_expecting_success(game.path(), {"uninstall"}, "y\n");
    expect_nothing_lost(before, game.path(), again.output, bad);
  }
  std::cout << "  " << succeeded << " uninstalls said the game is as it was, "
            << damaged_said << " named damage\n";
}

// The deleted record while TOLMBack holds the saved originals: said to be
// damaged, nothing changed, everything kept.
TEST(UndoDamageTest, DeletedRecordChangesNothing) {
  ScratchDir game;
  lay_out_installed(game.path());
  fs::remove(game.path() / "TOLMBack/record");
  FolderSnapshot damaged = folder_snapshot(game.path());
  RunResult undo = run_expecting_success(game.path(), {"uninstall"}, "y\n");
  EXPECT_NE(std::string::npos, undo.output.find(kDamagedRecordLine))
      << undo.output;
  EXPECT_EQ("", snapshot_changes(damaged, folder_snapshot(game.path()),
                                 {"TOLMBack/lock"}));
}

// The disk full while a line is appended, stood in for by a file size
// limit that the record reaches at some point of the install: the change
// that line protects is not made, the next line starts on a line of its
// own, and the uninstall puts everything back.
TEST(UndoDamageTest, LineCutByAFullDiskThenTheUninstall) {
  ScratchDir probe;
  lay_out_installed(probe.path());
  std::uintmax_t full = fs::file_size(probe.path() / "TOLMBack/record");
  ScratchDir fresh;
  make_sample_game(fresh.path(), kOverOtherMods);
  FolderSnapshot before = folder_snapshot(fresh.path());
  std::uintmax_t step = running_windows_build() ? 1601 : 397;
  for (std::uintmax_t limit = 200; limit < full; limit += step) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    ScratchDir game;
    make_sample_game(game.path(), kOverOtherMods);
    RunOptions options;
    options.input = kTypicalAnswersBeforeQuit;
    options.file_size_limit = static_cast<long long>(limit);
    options.ignore_file_size_signal = true;
    run_installer_in(game.path(), options);
    RunResult undo = run_expecting_success(game.path(), {"uninstall"}, "y\n");
    expect_nothing_lost(before, game.path(), undo.output);
    EXPECT_EQ(std::string::npos, undo.output.find("damaged")) << undo.output;
  }
}

// The same with a real full disk: small tmpfs folders of a few sizes,
// where one can be mounted (as root); elsewhere the test says so and skips.
TEST(UndoDamageTest, DiskFullOnASmallTmpfs) {
  ScratchDir probe;
  make_sample_game(probe.path(), kOverOtherMods);
  std::uintmax_t laid_out = 0;
  for (const auto& entry : fs::recursive_directory_iterator(probe.path()))
    laid_out += entry.is_regular_file()
                    ? (entry.file_size() + 4095) / 4096 * 4096 + 4096
                    : 4096;
  FolderSnapshot before = folder_snapshot(probe.path());
  for (std::uintmax_t extra_kb = 8; extra_kb <= 72; extra_kb += 16) {
    SCOPED_TRACE(std::to_string(extra_kb) + " KB to spare");
    ScratchDir mount_point;
    std::string options =
        "size=" + std::to_string(laid_out + extra_kb * 1024) + ",nr_inodes=400";
    if (mount("tolm-test", mount_point.path().c_str(), "tmpfs", 0,
              options.c_str()) != 0)
      GTEST_SKIP() << "a tmpfs cannot be mounted here (" << strerror(errno)
                   << "); the file size limit test stands in for it";
    fs::path game = mount_point.path() / "game";
    std::error_code ec;
    fs::copy(probe.path(), game, fs::copy_options::recursive, ec);
    if (!ec) {
      RunOptions run_options;
      run_options.input = kTypicalAnswersBeforeQuit;
      run_installer_in(game, run_options);
      RunResult undo = run_expecting_success(game, {"uninstall"}, "y\n");
      expect_nothing_lost(before, game, undo.output);
    }
    umount2(mount_point.path().c_str(), MNT_DETACH);
  }
}

// Records of each version, as files: the uninstall reads both formats (the
// second one of a run killed before its copy's end was noted, proven by
// what each target was to hold), and a version it does not know changes
// nothing.
struct RecordFile {
  const char* file;
  bool undone;
};

const RecordFile kRecordFiles[] = {{"version1.record", true},
                                   {"version2.record", true},
                                   {"version3.record", false}};

// What each record of tests/records was written for: mod A's A.PRO made
// new, mod B's B.PRO over the player's, which TOLMBack\1 keeps.
const std::string kRecordedA = "mod A\r\n", kRecordedB = "mod B\r\n",
                  kPlayersB = "player B\r\n";

void lay_out_recorded(const fs::path& game, const RecordFile& c) {
  write_file(game / "data/proto/items/A.PRO", kRecordedA);
  write_file(game / "data/proto/items/B.PRO", kRecordedB);
  write_file(game / "TOLMBack/1/data/proto/items/B.PRO", kPlayersB);
  fs::copy_file(fs::path(TOLM_TEST_RECORDS) / c.file, game / "TOLMBack/record");
}

TEST(UndoRecordFileTest, EachVersionIsReadAndAnUnknownOneChangesNothing) {
  for (const RecordFile& c : kRecordFiles) {
    SCOPED_TRACE(c.file);
    ScratchDir game;
    lay_out_recorded(game.path(), c);
    FolderSnapshot damaged = folder_snapshot(game.path());
    RunResult undo = run_expecting_success(game.path(), {"uninstall"}, "y\n");
    if (c.undone) {
      EXPECT_NE(std::string::npos, undo.output.find(kUninstalledLine))
          << undo.output;
      EXPECT_FALSE(fs::exists(game.path() / "data/proto/items/A.PRO"));
      EXPECT_EQ(kPlayersB, read_file(game.path() / "data/proto/items/B.PRO"));
      EXPECT_FALSE(fs::exists(game.path() / "TOLMBack"));
    } else {
      EXPECT_NE(std::string::npos,
                undo.output.find("The record in TOLMBack was written by a "
                                 "newer TOLM installer, so nothing was "
                                 "changed."))
          << undo.output;
      EXPECT_EQ("", snapshot_changes(damaged, folder_snapshot(game.path()),
                                     {"TOLMBack/lock"}));
    }
  }
}

// A record that fails its checks stops every change before anything
// changes: the dialogue (which still ends with 0), the scripted install and
// its --again, and the uninstall each say the damaged-record lines and
// stop; the status gives that verdict first, with its own status.
struct RecordDamage {
  const char* name;
  std::function<void(const fs::path& game)> apply;
  // The line that names the damage.
  std::string named;
};

// Line `i` of the record with the byte in its middle changed.
void change_byte_in_line(const fs::path& game, size_t i) {
  std::vector<std::string> lines = record_lines(game);
  std::string& line = lines.at(i);
  size_t at = line.size() / 2;
  line[at] = line[at] == 'x' ? 'y' : 'x';
  write_record(game, lines);
}

TEST(UndoDamageTest, ADamagedRecordStopsEveryChange) {
  const std::string kLinesFail =
      "Lines of TOLMBack\\record fail their check: torn or changed.";
  const std::vector<RecordDamage> damages = {
      {"emptied",
       [](const fs::path& game) { write_file(game / "TOLMBack/record", ""); },
       "TOLMBack\\record is empty, yet TOLMBack holds 8 saved file(s)."},
      {"overwritten",
       [](const fs::path& game) {
         std::string text = read_file(game / "TOLMBack/record");
         for (char& c : text)
           c = c == '\n' ? c : 'z';
         write_file(game / "TOLMBack/record", text);
       },
       "TOLMBack\\record holds no line the installer wrote, yet TOLMBack "
       "holds 8 saved file(s)."},
      {"a byte changed in its first line",
       [](const fs::path& game) { change_byte_in_line(game, 0); }, kLinesFail},
      {"a byte changed in its run line",
       [](const fs::path& game) { change_byte_in_line(game, 1); }, kLinesFail},
      {"a byte changed in a line in the middle",
       [](const fs::path& game) {
         change_byte_in_line(game, record_lines(game).size() / 2);
       },
       kLinesFail},
      {"cut inside a line",
       [](const fs::path& game) {
         std::vector<std::string> kept = record_lines(game);
         kept.resize(kept.size() / 2);
         kept.back().resize(kept.back().size() / 2);
         write_record(game, kept);
       },
       "TOLMBack\\record is shorter than its last whole write: it was cut "
       "off."},
      {"a link in its place",
       [](const fs::path& game) {
         fs::rename(game / "TOLMBack/record", game / "record-elsewhere");
         fs::create_symlink("../record-elsewhere", game / "TOLMBack/record");
       },
       "TOLMBack\\record is a link, which the installer never makes."},
  };
  struct Command {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int status;  // -1: not looked at here
  };
  const std::vector<Command> commands = {
      {"the dialogue", {"install"}, kTypicalAnswersBeforeQuit, 0},
      {"a scripted install", kTypicalChoiceArgs, "", 5},
      {"install --again", {"install", "--again"}, "", 5},
      {"the uninstall", {"uninstall"}, "y\n", -1},
  };
  const std::string where =
      "The originals the installer saved stay in the folder TOLMBack, and the "
      "original Fallout2.exe in TOLMBack.exe; README.TXT tells how to put "
      "them back by hand.\n\n";
  for (const RecordDamage& damage : damages) {
    SCOPED_TRACE(damage.name);
    ScratchDir game;
    lay_out_installed(game.path());
    const std::string& named = damage.named;
    damage.apply(game.path());
    FolderSnapshot damaged = folder_snapshot(game.path());
    std::string refusal =
        kDamagedRecordLine + (named.empty() ? "" : named + "\n") + where;
    for (const Command& command : commands) {
      SCOPED_TRACE(command.name);
      RunOptions options;
      options.args = command.args;
      options.input = command.input;
      RunResult run = run_installer_in(game.path(), options);
      EXPECT_TRANSCRIPT(run.output, kBanner + refusal);
      if (command.status >= 0)
        EXPECT_EQ(command.status, run.exit_status) << run.output;
      EXPECT_EQ("", snapshot_changes(damaged, folder_snapshot(game.path()),
                                     {"TOLMBack/lock"}));
    }
    RunOptions options;
    options.args = {"status"};
    RunResult status = run_installer_in(game.path(), options);
    EXPECT_EQ(5, status.exit_status) << status.output;
    std::string told =
        damage.named.empty()
            ? std::string()
            : " (" + damage.named.substr(0, damage.named.size() - 1) + ")";
    EXPECT_EQ(
        "Installed: the undo record (TOLMBack\\record) is damaged, so what is "
        "installed here cannot be told" +
            told + ".",
        status.output.substr(0, status.output.find('\n')));
  }
}

// An install over a record of each version, then the uninstall: an older
// record is added to in the installer's own version and both runs are
// undone; one of a newer version stops the install and the uninstall
// before anything changes.
TEST(UndoRecordFileTest, InstallOverEachVersionThenUninstall) {
  for (const RecordFile& c : kRecordFiles) {
    SCOPED_TRACE(c.file);
    ScratchDir game;
    make_sample_game(game.path());
    write_file(game.path() / "data/proto/items/B.PRO", kPlayersB);
    FolderSnapshot before = folder_snapshot(game.path());
    lay_out_recorded(game.path(), c);
    FolderSnapshot recorded = folder_snapshot(game.path());
    RunResult install = run_expecting_success(game.path(), {"install"},
                                              kTypicalAnswersBeforeQuit);
    if (!c.undone) {
      EXPECT_NE(std::string::npos,
                install.output.find("The record in TOLMBack was written by a "
                                    "newer TOLM installer"))
          << install.output;
      EXPECT_EQ("", snapshot_changes(recorded, folder_snapshot(game.path()),
                                     {"TOLMBack/lock"}));
      continue;
    }
    ASSERT_NE(std::string::npos, install.output.find(kDravekCrcLine))
        << install.output;
    RunResult undo = run_expecting_success(game.path(), {"uninstall"}, "y\n");
    EXPECT_NE(std::string::npos, undo.output.find(kUninstalledLine))
        << undo.output;
    FolderSnapshot was, now;
    for (const auto& [path, item] : before)
      if (!in_archive(path))
        was[path] = item;
    for (const auto& [path, item] : folder_snapshot(game.path()))
      if (!in_archive(path))
        now[path] = item;
    EXPECT_EQ("", snapshot_changes(was, now)) << undo.output;
  }
}

// Links in data (the native build): one to a file outside the game folder
// and a dangling one, each where the install writes a file. The install
// replaces each link and never writes through it; the uninstall puts both
// links back as they were.
TEST(UndoLinksTest, LinksAreReplacedNotWrittenThroughAndComeBack) {
  if (running_windows_build())
    GTEST_SKIP() << "Windows' XCOPY writes through links, and so does the "
                    "uninstall";
  ScratchDir outside;
  write_file(outside.path() / "other-mod.pro", "another mod's file\r\n");
  ScratchDir game;
  make_sample_game(game.path());
  fs::create_directories(game.path() / "data/proto/items");
  fs::create_symlink(outside.path() / "other-mod.pro",
                     game.path() / "data/proto/items/00000001.PRO");
  fs::create_symlink("gone.pro", game.path() / "data/proto/items/00000016.PRO");
  FolderSnapshot before = folder_snapshot(game.path());
  run_expecting_success(game.path(), {"install"}, kTypicalAnswersBeforeQuit);
  EXPECT_EQ("another mod's file\r\n",
            read_file(outside.path() / "other-mod.pro"));
  EXPECT_FALSE(fs::is_symlink(game.path() / "data/proto/items/00000001.PRO"));
  EXPECT_FALSE(fs::is_symlink(game.path() / "data/proto/items/00000016.PRO"));
  RunResult undo = run_expecting_success(game.path(), {"uninstall"}, "y\n");
  EXPECT_NE(std::string::npos, undo.output.find(kUninstalledLine))
      << undo.output;
  EXPECT_EQ("", snapshot_changes(before, folder_snapshot(game.path())));
  EXPECT_EQ("another mod's file\r\n",
            read_file(outside.path() / "other-mod.pro"));
}

// A copy killed in the middle, then another mod writes some of the same
// names: the uninstall leaves the other mod's files as they are and names
// them.
TEST(UndoKillThenOtherModTest, OtherModsFilesAfterAKilledCopyStay) {
  ScratchDir game;
  make_sample_game(game.path(), kOverOtherMods);
  FolderSnapshot before = folder_snapshot(game.path());
  RunOptions options;
  options.input = kTypicalAnswersBeforeQuit;
  options.kill_when = [&](const std::string&) {
    return fs::exists(game.path() / "data/proto/items/00000017.PRO");
  };
  run_installer_in(game.path(), options);
  const std::string other = "the next mod's version\r\n";
  for (const char* name : {"00000017.PRO", "00000239.PRO"})
    write_file(game.path() / "data/proto/items" / name, other);
  RunResult undo = run_expecting_success(game.path(), {"uninstall"}, "y\n");
  EXPECT_EQ(std::string::npos, undo.output.find(kUninstalledLine))
      << undo.output;
  for (const char* name : {"00000017.PRO", "00000239.PRO"})
    EXPECT_EQ(other, read_file(game.path() / "data/proto/items" / name))
        << name << "\n"
        << undo.output;
  expect_nothing_lost(before, game.path(), undo.output);
}

// The two races: two installs started at once in a folder without
// TOLMBack, and an install started while an uninstall ends. The second is
// told, or runs after the first, or beside it once the first has let go of
// the lock; nothing is lost, and the uninstall afterwards puts the folder
// back.
void expect_undone_at_last(const FolderSnapshot& before, const fs::path& game) {
  for (int i = 0; i < 3 && fs::exists(game / "TOLMBack"); ++i)
    run_expecting_success(game, {"uninstall"}, "y\n");
  FolderSnapshot a, b;
  for (const auto& [path, item] : before)
    if (!in_archive(path))
      a[path] = item;
  for (const auto& [path, item] : folder_snapshot(game))
    if (!in_archive(path))
      b[path] = item;
  EXPECT_EQ("", snapshot_changes(a, b));
}

// A race: `first` in a fresh sample game (installed before when
// `installed`), and `second` started while `first` is at its racy point
// `point` (faulty_start.cc). Natively the fault build holds `first` there
// until `second` has run. The Windows build has no such hook: there the two
// start at once, round after round, so that a window of a few milliseconds
// is met (20 s at most). Each round ends with the folder undone.
void run_race(const char* point,
              bool installed,
              const RunOptions& first,
              const std::function<void(const fs::path& game)>& second) {
  const char* faulty = getenv("TOLM_FAULTY_BINARY");
  bool paused = !running_windows_build() && faulty != nullptr && *faulty;
  ScratchDir fresh, pause;
  make_sample_game(fresh.path(), kOverOtherMods);
  FolderSnapshot before = folder_snapshot(fresh.path());
  fs::path pause_file = pause.path() / "paused";
  if (paused) {
    setenv("TOLM_PAUSE_AT", point, 1);
    setenv("TOLM_PAUSE_FILE", pause_file.c_str(), 1);
  }
  Deadline deadline(std::chrono::seconds(20));
  for (int round = 0; round == 0 || (!paused && !deadline.passed()); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchDir game;
    make_sample_game(game.path(), kOverOtherMods);
    if (installed)
      run_expecting_success(game.path(), {"install"},
                            kTypicalAnswersBeforeQuit);
    RunOptions options = first;
    if (paused)
      options.program = fs::absolute(faulty).string();
    RunResult result;
    std::thread other([&] { result = run_installer_in(game.path(), options); });
    if (paused) {
      Deadline begun(std::chrono::seconds(30));
      while (!fs::exists(pause_file) && !begun.passed())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_TRUE(fs::exists(pause_file)) << "the run never came to " << point;
    }
    second(game.path());
    fs::remove(pause_file);
    other.join();
    EXPECT_EQ(expected_status(options.args, result.output), result.exit_status)
        << result.output;
    EXPECT_EQ(std::string::npos,
              result.output.find("The originals cannot be saved in TOLMBack"))
        << result.output;
    expect_undone_at_last(before, game.path());
  }
  unsetenv("TOLM_PAUSE_AT");
  unsetenv("TOLM_PAUSE_FILE");
}

// The second install comes while the first has made TOLMBack and not yet
// taken its lock.
TEST(UndoRaceTest, TwoInstallsInAFreshFolder) {
  RunOptions first;
  first.input = kTypicalAnswersBeforeQuit;
  run_race("lock", false, first, [](const fs::path& game) {
    RunOptions options;
    options.input = kTypicalAnswersBeforeQuit;
    RunResult second = run_installer_in(game, options);
    EXPECT_EQ(std::string::npos,
              second.output.find("The originals cannot be saved in TOLMBack"))
        << second.output;
  });
}

// The install comes while the uninstall has removed the lock file and still
// holds the lock.
TEST(UndoRaceTest, InstallStartedWhileAnUninstallEnds) {
  RunOptions uninstall;
  uninstall.args = {"uninstall"};
  uninstall.input = "y\n";
  run_race("unlock", true, uninstall, [](const fs::path& game) {
    RunResult install;
    // Started again and again until one gets past the lock.
    Deadline until(std::chrono::seconds(5));
    do {
      RunOptions options;
      options.input = kTypicalAnswersBeforeQuit;
      install = run_installer_in(game, options);
    } while (install.output.find(kLockedOut) != std::string::npos &&
             !until.passed());
    EXPECT_EQ(std::string::npos,
              install.output.find("The originals cannot be saved in TOLMBack"))
        << install.output;
  });
}

}  // namespace
