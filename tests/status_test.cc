// TOLM status as a player and a launcher read it, run as the real binary:
// files counted as the uninstall sees them, a record it cannot read said
// first, the fix line's round trip in a real Wine prefix, the prefix
// found, the log kept, and the JSON that says the same.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "category_rows.h"
#include "dialogue_scripts.h"
#include "dialogue_texts.h"
#include "record_writer.h"
#include "run_program.h"
#include "sample_game.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// The status of a record it cannot read.

const std::vector<std::string>& kTypical = kTypicalChoiceArgs;

RunResult run(const fs::path& dir,
              const std::vector<std::string>& args,
              bool as_nobody = false) {
  RunOptions options;
  options.args = args;
  options.as_nobody = as_nobody;
  RunResult result = run_installer_in(dir, options);
  EXPECT_FALSE(result.timed_out);
  return result;
}

std::vector<std::string> lines_of(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

std::vector<std::string> starting(const std::string& output,
                                  const std::string& start) {
  std::vector<std::string> found;
  for (const std::string& line : lines_of(output)) {
    if (line.rfind(start, 0) == 0)
      found.push_back(line);
  }
  return found;
}

std::string first_starting(const std::string& output,
                           const std::string& start) {
  std::vector<std::string> found = starting(output, start);
  return found.empty() ? "(no line \"" + start + "\" in:)\n" + output
                       : found.front();
}

// The sample installed with the typical choices over one file of another
// mod, whose original is then saved in TOLMBack\1 beside ddraw.ini's.
void install_over_other_mod(const fs::path& game, bool as_nobody = false) {
  make_sample_game(game);
  fs::create_directories(game / "data" / "proto" / "items");
  write_file(game / "data" / "proto" / "items" / "00000001.PRO", "mod");
  if (as_nobody)
    ASSERT_TRUE(give_to_nobody(game));
  RunResult install = run(game, kTypical, as_nobody);
  EXPECT_EQ(kAllDone, install.exit_status) << install.output;
}

const fs::path kOtherModsFile =
    fs::path("data") / "proto" / "items" / "00000001.PRO";

struct CountCase {
  const char* what;
  std::function<void(const fs::path& game)> change;
  std::string files_line;
  // What the uninstall says of the same files, when it says something.
  std::string uninstall_says;
};

// "as installed" only for what holds the installer's bytes; a saved
// original gone or changed is counted as the uninstall finds it.
TEST(StatusCountsTest, FilesAsTheUninstallSeesThem) {
  const CountCase cases[] = {
      {"nothing changed", [](const fs::path&) {},
       "Files: 13 installed; 13 as installed, 0 back to their originals, 0 "
       "changed since.",
       ""},
      {"the saved originals deleted",
       [](const fs::path& game) { fs::remove_all(game / "TOLMBack" / "1"); },
       "Files: 13 installed; 12 as installed, 0 back to their originals, 0 "
       "changed since, 1 whose original is missing from TOLMBack.",
       "its original is missing from TOLMBack"},
      {"a saved original changed",
       [](const fs::path& game) {
         write_file(game / "TOLMBack" / "1" / kOtherModsFile, "changed");
       },
       "Files: 13 installed; 12 as installed, 0 back to their originals, 0 "
       "changed since, 1 whose original in TOLMBack is not as it was saved.",
       "its original in TOLMBack is not as it was saved"},
      {"the other mod's file back",
       [](const fs::path& game) { write_file(game / kOtherModsFile, "mod"); },
       "Files: 12 installed; 12 as installed, 1 back to their originals, 0 "
       "changed since.",
       ""},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    install_over_other_mod(game.path());
    c.change(game.path());
    RunResult status = run(game.path(), {"status"});
    EXPECT_EQ(kAllDone, status.exit_status);
    EXPECT_EQ(c.files_line, first_starting(status.output, "Files:"));
    if (!c.uninstall_says.empty()) {
      RunResult uninstall =
          run_expecting_success(game.path(), {"uninstall"}, "y\n");
      EXPECT_NE(std::string::npos, uninstall.output.find(c.uninstall_says))
          << uninstall.output;
    }
  }
}

// A folder the player may not write: the copy into it fails, and what was
// never copied is said as such.
TEST(StatusCountsTest, FilesNeverCopiedAreSaidAsSuch) {
  SKIP_UNLESS_AS_NOBODY();
  ScratchDir game;
  make_sample_game(game.path());
  fs::create_directories(game.path() / "data" / "proto" / "items");
  ASSERT_TRUE(give_to_nobody(game.path()));
  // Root's, closed to others.
  chown((game.path() / "data" / "proto" / "items").c_str(), 0, 0);
  fs::permissions(game.path() / "data" / "proto" / "items", fs::perms(0755));
  RunResult install = run(game.path(), kTypical, true);
  EXPECT_EQ(kStepFailed, install.exit_status) << install.output;
  // Every file the run copies into that folder: the items and the
  // animations' files.
  std::set<std::string> into_items;
  for (const char* folder : {"waa/all", "waa/anims"}) {
    for (const std::string& name : sample_file_names(folder))
      into_items.insert(name);
  }
  std::size_t not_copied = into_items.size();
  RunResult status = run(game.path(), {"status"}, true);
  EXPECT_EQ(kAllDone, status.exit_status);
  EXPECT_EQ("Files: " + std::to_string(13 - not_copied) + " installed; " +
                std::to_string(13 - not_copied) +
                " as installed, 0 back to their originals, 0 changed "
                "since; " +
                std::to_string(not_copied) + " not copied.",
            first_starting(status.output, "Files:"));
}

struct RecordCase {
  const char* what;
  std::function<void(const fs::path& record)> damage;
  std::string first_line;
  bool as_nobody = false;
};

// A record that cannot be read gives that verdict first, with its own
// status, names the saved originals, and every other line still says what
// it sees.
TEST(StatusRecordTest, UnusableRecordIsSaidFirst) {
  const RecordCase cases[] = {
      {"damaged",
       [](const fs::path& record) { write_file(record, "not a record\n"); },
       "Installed: the undo record (TOLMBack\\record) is damaged, so what is "
       "installed here cannot be told (TOLMBack\\record holds no line the "
       "installer wrote, yet TOLMBack holds 2 saved file(s))."},
      {"a folder",
       [](const fs::path& record) {
         fs::remove(record);
         fs::create_directory(record);
       },
       "Installed: the undo record (TOLMBack\\record) is damaged, so what is "
       "installed here cannot be told (TOLMBack\\record is not a file, which "
       "the installer never makes)."},
      {"newer",
       [](const fs::path& record) {
         fs::copy_file(fs::path(TOLM_TEST_RECORDS) / "version3.record", record,
                       fs::copy_options::overwrite_existing);
       },
       "Installed: the undo record (TOLMBack\\record) was written by a newer "
       "installer, so this one cannot tell what is installed here."},
      {"unreadable",
       [](const fs::path& record) {
         chown(record.c_str(), 0, 0);
         fs::permissions(record, fs::perms(0600));
       },
       "Installed: the undo record (TOLMBack\\record) cannot be read, so "
       "what is installed here cannot be told.",
       true},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.as_nobody && !why_not_as_nobody().empty())
      continue;
    ScratchDir game;
    install_over_other_mod(game.path(), c.as_nobody);
    c.damage(game.path() / "TOLMBack" / "record");
    RunResult status = run(game.path(), {"status"}, c.as_nobody);
    EXPECT_EQ(kRecordUnusable, status.exit_status) << status.output;
    std::vector<std::string> lines = lines_of(status.output);
    ASSERT_GE(lines.size(), 6u) << status.output;
    EXPECT_EQ(c.first_line, lines[0]);
    EXPECT_EQ(
        "Saved originals: 2 file(s) in TOLMBack\\1; the uninstall leaves "
        "them there.",
        lines[1]);
    EXPECT_EQ(
        "Files: what the installs wrote cannot be told without the record.",
        lines[2]);
    EXPECT_EQ("Fallout2.exe: holds the attack cost patch.", lines[3]);
    EXPECT_EQ(
        "ddraw.ini: holds the entry for Dravek's executable "
        "(ExtraCRC=0xe75aa121).",
        lines[4]);
  }
}

TEST(StatusTest, DdrawIniFolderIsSaid) {
  ScratchDir game;
  make_sample_game(game.path());
  fs::remove(game.path() / "ddraw.ini");
  fs::create_directory(game.path() / "ddraw.ini");
  RunResult status = run(game.path(), {"status"});
  EXPECT_EQ(kAllDone, status.exit_status);
  EXPECT_EQ(
      "ddraw.ini: a folder of that name is here, no file, so it holds no "
      "entry.",
      first_starting(status.output, "ddraw.ini:"));
}

const std::string kRegHead =
    "WINE REGISTRY Version 2\n;; All keys relative to "
    "\\\\User\\\\S-1-5-21-0-0-0-1000\n\n";

struct ManifestCase {
  const char* what;
  bool first_there;   // compatdata/100/pfx
  bool second_there;  // compatdata/200/pfx
  std::vector<std::string> prefix_lines;
};

// Of two manifests naming the game's folder, the one whose prefix is there
// wins; both are said when both are there.
TEST(StatusPrefixTest, SteamManifestWhosePrefixIsThereWins) {
  if (running_windows_build())
    GTEST_SKIP() << "the Windows build reads the registry of its own prefix";
  const ManifestCase cases[] = {
      {"the second's there", false, true, {"200"}},
      {"the first's there", true, false, {"100"}},
      {"both there", true, true, {"100", "200"}},
      {"neither there", false, false, {"100"}},
  };
  for (const ManifestCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir root;
    fs::path steamapps = root.path() / "steamapps";
    fs::path game = steamapps / "common" / "Fallout 2";
    fs::create_directories(game);
    make_sample_game(game);
    for (const char* id : {"100", "200"}) {
      write_file(steamapps / ("appmanifest_" + std::string(id) + ".acf"),
                 "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::string(id) +
                     "\"\n\t\"installdir\"\t\t\"Fallout 2\"\n}\n");
      bool there = std::string(id) == "100" ? c.first_there : c.second_there;
      fs::path prefix = steamapps / "compatdata" / id / "pfx";
      if (there) {
        fs::create_directories(prefix);
        write_file(prefix / "user.reg", kRegHead);
      }
    }
    RunResult status = run(game, {"status"});
    std::vector<std::string> expected;
    for (const std::string& id : c.prefix_lines)
      expected.push_back("Proton prefix (Steam app " + id + "): " +
                         (steamapps / "compatdata" / id / "pfx").string());
    EXPECT_EQ(expected, starting(status.output, "Proton prefix"))
        << status.output;
    EXPECT_EQ(c.first_there || c.second_there ? c.prefix_lines.size() : 0u,
              starting(status.output, "It does not load ddraw.dll").size())
        << status.output;
  }
}

// A user.reg of 64 MB is read in pieces: the run's memory stays as small
// as with a short one.
TEST(StatusPrefixTest, LargeUserRegKeepsMemoryFlat) {
  if (running_windows_build())
    GTEST_SKIP() << "a run under Wine measures Wine's memory";
  ScratchDir root;
  fs::path prefix = root.path() / "prefix";
  fs::path game = prefix / "drive_c" / "Games" / "Fallout2";
  fs::create_directories(game);
  make_sample_game(game);
  const std::string kOverride =
      "[Software\\\\Wine\\\\DllOverrides] 1\n\"ddraw\"=\"native,builtin\"\n";
  long kb[2] = {0, 0};
  for (int large = 0; large < 2; ++large) {
    {
      std::ofstream reg(prefix / "user.reg", std::ios::binary);
      reg << kRegHead;
      std::string block;
      for (int i = 0; i < 1000; ++i)
        block += "[Software\\\\Other\\\\Key" + std::to_string(i) +
                 "] 1\n\"Value\"=\"" + std::string(40, 'x') + "\"\n";
      for (std::size_t written = 0; large && written < 64u * 1024 * 1024;
           written += block.size())
        reg << block;
      reg << kOverride;
    }
    RunOptions options;
    options.args = {"status"};
    options.measure_memory = true;
    RunResult status = run_installer_in(game, options);
    EXPECT_EQ(kAllDone, status.exit_status);
    EXPECT_EQ(1u, starting(status.output,
                           "It loads ddraw.dll as native for "
                           "all programs")
                      .size())
        << status.output;
    kb[large] = status.max_rss_kb;
  }
  EXPECT_GT(kb[0], 0);
  // Far less than the 64 MB of the large file either way; a sanitized
  // build's allocator keeps a few megabytes more of the pieces it read.
  long margin_kb = (getenv("ASAN_OPTIONS") != nullptr ? 8 : 4) * 1024;
  EXPECT_LT(kb[1], kb[0] + margin_kb) << "short: " << kb[0] << " KB";
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? "'\\''" : std::string(1, c);
  return out + "'";
}

// A shell command line, its output dropped; its status.
int shell(const std::string& line) {
  return std::system(
      ("/bin/bash -c " + quoted(line) + " >/dev/null 2>&1").c_str());
}

struct LayoutCase {
  const char* what;
  std::string set;  // the reg arguments that make the layout, or empty
};

// Where the installer runs, for the fix line's round trip.
struct RunsIn {
  const char* what;
  bool windows_build;  // only for TOLM.EXE under Wine
  bool game_prefix;    // TOLM.EXE runs in the game's prefix, else another
};

// A scratch prefix at `prefix` for `env` (its WINEPREFIX and the rest): a
// copy of the prefix the Wine tests share, when the environment names one,
// never that one itself; else a new one.
bool make_scratch_prefix(const fs::path& prefix, const std::string& env) {
  const char* shared = std::getenv("WINEPREFIX");
  if (shared == nullptr ||
      !fs::is_regular_file(fs::path(shared) / "system.reg"))
    return shell(env + "wineboot -i && " + env + "wineserver -w") == 0;
  // The copy's own server: the name of the shared one's stays behind.
  return shell("cp -a " + quoted(shared) + " " + quoted(prefix.string()) +
               " && rm -f " + quoted((prefix / "wineserver").string())) == 0;
}

// For each layout of a real prefix, the line status gives, run in a shell
// exactly as printed, makes the prefix load sfall, and a status straight
// after it says so: natively, for TOLM.EXE in the game's prefix, and for
// TOLM.EXE in another prefix, which judges the game's all the same.
TEST(StatusPrefixTest, FixLineFixesItInARealPrefix) {
  if (shell("command -v wine && command -v wineboot && command -v "
            "wineserver") != 0)
    GTEST_SKIP() << "Wine is not installed";
  ScratchDir root;
  // A name a shell would read as more than a name.
  fs::path prefix = root.path() / "scratch prefix's";
  std::string env = "WINEPREFIX=" + quoted(prefix.string()) +
                    " WINEARCH=win64 WINEDEBUG=-all "
                    "WINEDLLOVERRIDES='mscoree,mshtml=' DISPLAY= "
                    "WAYLAND_DISPLAY= ";
  ASSERT_TRUE(make_scratch_prefix(prefix, env));
  fs::path game = prefix / "drive_c" / "Games" / "Fallout2";
  fs::create_directories(game);
  make_sample_game(game);
  const std::string kGlobal = "\"HKCU\\Software\\Wine\\DllOverrides\"";
  const std::string kForGame =
      "\"HKCU\\Software\\Wine\\AppDefaults\\Fallout2.exe\\DllOverrides\"";
  const LayoutCase cases[] = {
      {"no override", ""},
      {"global builtin", kGlobal + " /v ddraw /d builtin /f"},
      {"per-game builtin", kForGame + " /v ddraw /d builtin /f"},
      {"*ddraw builtin", kGlobal + " /v \"*ddraw\" /d builtin /f"},
      {"per-game *ddraw over a global native",
       kForGame + " /v \"*ddraw\" /d b /f && " + env + "wine reg add " +
           kGlobal + " /v ddraw /d native,builtin /f"},
  };
  const RunsIn places[] = {
      {"native", false, true},
      {"TOLM.EXE in the game's prefix", true, true},
      {"TOLM.EXE in another prefix", true, false},
  };
  // The Windows build runs in the prefix its environment names.
  const char* tests_prefix = std::getenv("WINEPREFIX");
  std::string kept_prefix = tests_prefix == nullptr ? "" : tests_prefix;
  for (const RunsIn& place : places) {
    if (place.windows_build != running_windows_build())
      continue;
    SCOPED_TRACE(place.what);
    if (place.windows_build && !place.game_prefix && kept_prefix.empty())
      ADD_FAILURE() << "the Wine tests name their prefix in WINEPREFIX";
    if (place.windows_build)
      setenv("WINEPREFIX",
             place.game_prefix ? prefix.c_str() : kept_prefix.c_str(), 1);
    for (const LayoutCase& c : cases) {
      SCOPED_TRACE(c.what);
      std::string layout = env + "wine reg delete " + kForGame + " /f; " + env +
                           "wine reg delete " + kGlobal + " /v ddraw /f; " +
                           env + "wine reg delete " + kGlobal +
                           " /v '*ddraw' /f; ";
      if (!c.set.empty())
        layout += env + "wine reg add " + c.set + "; ";
      shell(layout + env + "wineserver -w");
      RunResult before = run(game, {"status"});
      EXPECT_EQ(1u, starting(before.output,
                             "It does not load ddraw.dll as "
                             "native")
                        .size())
          << before.output;
      EXPECT_EQ(1u,
                starting(before.output, place.game_prefix && place.windows_build
                                            ? "Its folder: " + prefix.string()
                                            : "Wine prefix: " + prefix.string())
                    .size())
          << before.output;
      std::vector<std::string> fix =
          starting(before.output, "The one line that fixes it: ");
      ASSERT_EQ(1u, fix.size()) << before.output;
      const std::string line =
          fix[0].substr(std::string("The one line that fixes "
                                    "it: ")
                            .size());
      EXPECT_EQ(0u, line.find("WINEPREFIX=" + quoted(prefix.string()) + " "))
          << line;
      EXPECT_EQ(0, shell("WINEDEBUG=-all DISPLAY= WAYLAND_DISPLAY= sh -c " +
                         quoted(line)))
          << line;
      RunResult after = run(game, {"status"});
      EXPECT_EQ(
          1u,
          starting(after.output, "It loads ddraw.dll as native for ").size())
          << after.output;
      EXPECT_EQ(0u, starting(after.output, "The one line").size());
    }
  }
  if (running_windows_build())
    setenv("WINEPREFIX", kept_prefix.c_str(), 1);
  shell(env + "wineserver -k");
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// A run killed after its first copy leaves its lines so far in the log; a
// later run that records nothing still leaves its start and its end.
TEST(StatusLogTest, KilledAndEmptyRunsAreLogged) {
  ScratchDir game;
  make_sample_game(game.path());
  fs::path log = game.path() / "TOLMBack" / "log.txt";
  RunOptions killed;
  killed.args = kTypical;
  killed.kill_when = [&](const std::string&) {
    std::error_code ec;
    return fs::exists(game.path() / "data" / "proto" / "items", ec) &&
           fs::file_size(log, ec) > 0 && !ec &&
           read_file(log).find("XCOPY") != std::string::npos;
  };
  RunResult run_killed = run_installer_in(game.path(), killed);
  EXPECT_EQ(-1, run_killed.exit_status);
  std::string after_kill = read_file(log);
  EXPECT_EQ(0u, after_kill.find("=== TOLM ")) << after_kill.substr(0, 200);
  EXPECT_NE(std::string::npos, after_kill.find("[command] XCOPY"));
  EXPECT_EQ(0u, count_of(after_kill, "=== end of the run"));

  // The dialogue, its input at an end at once: nothing recorded.
  RunResult empty = run_expecting_success(game.path(), {"install"}, "");
  std::string after_empty = read_file(log);
  EXPECT_EQ(0u, after_empty.find(after_kill));
  std::string added = after_empty.substr(after_kill.size());
  EXPECT_EQ(0u, added.find("=== TOLM ")) << added;
  EXPECT_EQ(1u, count_of(added, "=== end of the run: no step failed ===\n"))
      << added;
}

// A run killed during its first copy, the first command after the lock is
// taken, leaves its log up to that command: the run's start and what the
// dialogue said, without the copy's line or an end.
TEST(StatusLogTest, RunKilledInItsFirstCopyLeavesItsLog) {
  ScratchDir game;
  SampleSize size;
  // Enough files that the copy is still going when the first is there.
  size.item_files = 2000;
  make_sample_game(game.path(), size);
  fs::path items = game.path() / "data" / "proto" / "items";
  fs::path log = game.path() / "TOLMBack" / "log.txt";
  RunOptions killed;
  killed.args = kTypical;
  killed.kill_when = [&](const std::string&) {
    std::error_code ec;
    return fs::is_directory(items, ec) &&
           fs::directory_iterator(items, ec) != fs::directory_iterator();
  };
  RunResult run_killed = run_installer_in(game.path(), killed);
  EXPECT_EQ(-1, run_killed.exit_status);
  ASSERT_TRUE(fs::is_regular_file(log)) << run_killed.output;
  std::string logged = read_file(log);
  EXPECT_EQ(0u, logged.find("=== TOLM ")) << logged;
  EXPECT_NE(std::string::npos, logged.find("Rock 'n Roll!!!\n")) << logged;
  EXPECT_EQ(0u, count_of(logged, "=== end of the run"));
}

// A log.txt that cannot be written (read-only) is said once, beside the
// dialogue, whose lines stay those of a run whose log is written; the run
// goes on and ends as that one does.
TEST(StatusLogTest, ALogThatCannotBeWrittenIsSaidOnce) {
  SKIP_UNLESS_AS_NOBODY();
  const std::string kUnwritable =
      "The log for support (TOLMBack\\log.txt) cannot be written; the run "
      "goes on without it.\n";
  RunResult runs[2];
  for (int read_only = 0; read_only < 2; ++read_only) {
    ScratchDir game;
    make_sample_game(game.path());
    fs::create_directory(game.path() / "TOLMBack");
    fs::path log = game.path() / "TOLMBack" / "log.txt";
    write_file(log, "");
    ASSERT_TRUE(give_to_nobody(game.path()));
    if (read_only == 1)
      fs::permissions(log, fs::perms(0444));
    runs[read_only] = run(game.path(), kTypical, true);
    EXPECT_EQ(kAllDone, runs[read_only].exit_status) << runs[read_only].output;
    EXPECT_EQ(read_only == 1, read_file(log).empty());
  }
  std::string said = runs[1].output;
  EXPECT_EQ(1u, count_of(said, kUnwritable)) << said;
  said.erase(said.find(kUnwritable), kUnwritable.size());
  EXPECT_EQ(runs[0].output, said);
  EXPECT_EQ(0u, count_of(runs[0].output, "cannot be written"));
}

// The JSON of status, or why there is none: a build whose command line
// does not take --json yet is not checked.
bool status_json(const fs::path& dir,
                 RunResult& text,
                 Json& json,
                 int& json_exit) {
  text = run(dir, {"status"});
  RunResult as_json = run(dir, {"status", "--json"});
  json_exit = as_json.exit_status;
  if (as_json.exit_status == kBadChoices)
    return false;
  json = Json::parse(as_json.output, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << as_json.output;
  return true;
}

struct JsonCase {
  const char* what;
  std::function<fs::path(const fs::path& root)> make;  // the game folder
  std::string record_state;
};

// For each folder state the JSON says what the lines say, with the same
// exit status.
TEST(StatusJsonTest, SaysWhatTheTextSays) {
  const JsonCase cases[] = {
      {"fresh",
       [](const fs::path& root) {
         make_sample_game(root);
         return root;
       },
       "none"},
      {"installed",
       [](const fs::path& root) {
         install_over_other_mod(root);
         return root;
       },
       "readable"},
      {"partly changed",
       [](const fs::path& root) {
         install_over_other_mod(root);
         write_file(root / kOtherModsFile, "mod");
         write_file(root / "data" / "proto" / "critters" / "00000002.PRO",
                    "player's");
         fs::remove_all(root / "TOLMBack" / "1");
         return root;
       },
       "readable"},
      {"damaged record",
       [](const fs::path& root) {
         install_over_other_mod(root);
         write_file(root / "TOLMBack" / "record", "not a record\n");
         return root;
       },
       "damaged"},
      {"inside a Wine prefix",
       [](const fs::path& root) {
         fs::path game = root / "pfx" / "drive_c" / "Fallout2";
         fs::create_directories(game);
         write_file(root / "pfx" / "user.reg", kRegHead);
         make_sample_game(game);
         return game;
       },
       "none"},
  };
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir root;
    fs::path game = c.make(root.path());
    RunResult text;
    Json json;
    int json_exit = 0;
    if (!status_json(game, text, json, json_exit))
      GTEST_SKIP() << "this build's command line takes no status --json";
    EXPECT_EQ(text.exit_status, json_exit);
    EXPECT_EQ(text.exit_status, json["exit_status"]);
    EXPECT_EQ(1, json["format"]);
    std::vector<std::string> lines;
    for (const Json& line : json["lines"])
      lines.push_back(line.get<std::string>());
    EXPECT_EQ(lines_of(text.output), lines);
    EXPECT_EQ(c.record_state, json["record"]["state"]);
    std::string patch = json["patch"] == "holds"
                            ? "Fallout2.exe: holds the attack cost patch."
                            : "Fallout2.exe: does not hold the attack cost "
                              "patch.";
    EXPECT_EQ(patch, first_starting(text.output, "Fallout2.exe:"));
    EXPECT_EQ(
        json["sfall"].get<bool>(),
        first_starting(text.output, "sfall:").rfind("sfall: here", 0) == 0);
    if (json["files"].is_object()) {
      const Json& counts = json["files"]["counts"];
      std::string files = first_starting(text.output, "Files:");
      EXPECT_EQ(0u,
                files.find(
                    "Files: " + std::to_string(counts["installed"].get<int>()) +
                    " installed; " +
                    std::to_string(counts["as_installed"].get<int>()) +
                    " as installed, " +
                    std::to_string(counts["back_to_original"].get<int>()) +
                    " back to their originals, " +
                    std::to_string(counts["changed_since"].get<int>()) +
                    " changed since"))
          << files;
      std::size_t each = json["files"]["each"].size();
      EXPECT_EQ(13u, each);
    }
    if (json["record"]["state"] == "damaged")
      EXPECT_EQ(2, json["record"]["saved_originals"]["count"]);
    if (!json["prefixes"].empty()) {
      const Json& prefix = json["prefixes"][0];
      // The Windows build under Wine says that the prefix is its own, and
      // names its folder on a line of its own.
      if (prefix["kind"] == "own")
        EXPECT_EQ("Its folder: " + prefix["path"].get<std::string>(),
                  first_starting(text.output, "Its folder:"));
      else
        EXPECT_EQ("Wine prefix: " + prefix["path"].get<std::string>(),
                  first_starting(text.output, "Wine prefix:"));
      EXPECT_EQ(false, prefix["loads_sfall"]);
      EXPECT_EQ(
          "The one line that fixes it: " + prefix["fix"].get<std::string>(),
          first_starting(text.output, "The one line"));
    }
  }
}

}  // namespace

namespace {

// Each run is told as it was, from what its record kept: a run cut short
// did not finish, one ended at the menu's exit did nothing, a restart that
// ended at the exit is one pass that kept the archive, and a run of the
// first record format kept no answers to tell.
TEST(StatusRunTest, EachRunIsToldAsItWas) {
  struct Case {
    const char* name;
    int version;
    std::string answers;  // none for the first format
    std::string told;
  } cases[] = {
      {"a run cut short", 2, "ar", "; it did not finish (answers ar)."},
      {"a run that ended at the menu's exit", 2, "e",
       "; it ended at the menu's exit."},
      {"a restart that ended at the exit", 2, "s" + category_letters() + "nnre",
       ", with items=choose " + joined(category_choices(), "", " ") +
           "attack-cost-patch=no pistol-sounds=no archive=keep."},
      {"a run of the first format", 1, "",
       " (its installer kept no answers in the record, so its choices are "
       "not known)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir game;
    make_sample_game(game.path());
    CraftedRecord record{c.version, {run_line(c.version, "1")}};
    if (c.version >= 2)
      record.lines.push_back(answers_line(c.answers));
    record.lines.push_back(folder_line("data\\proto\\items"));
    write_crafted_record(game.path(), record);
    RunResult status = run(game.path(), {"status"});
    EXPECT_NE(std::string::npos, status.output.find(c.told)) << status.output;
  }
}

}  // namespace
