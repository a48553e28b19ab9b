// The uninstall's exit statuses, asked and with --yes, and its JSON
// document, as a launcher reads them: the real binary in scratch game
// folders, one row of the table per case.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dialogue_scripts.h"
#include "dialogue_texts.h"
#include "folder_snapshot.h"
#include "run_program.h"
#include "sample_game.h"
#include "scratch_dir.h"
#include "transcript.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// The uninstall's statuses, as docs/launchers.md lists them.
constexpr int kUndone = 0;
constexpr int kOtherInstaller = 3;
constexpr int kSomethingLeft = 4;
constexpr int kCannotChange = 6;
constexpr int kNoAnswer = 7;
constexpr int kOutputFailed = 8;

const std::string kQuestionLine =
    "Do you want to undo the installation? (Y/N)\n";
const std::string kChangedSince = "changed since the install";
const std::string kCannotChangeWhy = "cannot be changed here";
// A file of the typical install that the player changes after it.
const std::string kPlayersFile = "data/proto/items/00000001.PRO";

std::string windows_path(std::string path) {
  for (char& c : path) {
    if (c == '/')
      c = '\\';
  }
  return path;
}

// Makes every folder below `dir` (and `dir` itself) read-only.
void folders_read_only(const fs::path& dir) {
  std::vector<fs::path> folders = {dir};
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_directory() && !entry.is_symlink())
      folders.push_back(entry.path());
  for (const fs::path& folder : folders)
    fs::permissions(folder,
                    fs::perms::owner_write | fs::perms::group_write |
                        fs::perms::others_write,
                    fs::perm_options::remove);
}

struct StatusCase {
  const char* name;
  // The typical install comes first (as nobody with `as_nobody`).
  bool installed = true;
  bool as_nobody = false;
  // What is done to the game folder after the install.
  std::function<void(const fs::path&)> after;
  // Another installer holds the folder's lock during the uninstall.
  bool locked = false;
  // What the asked form gets on standard input.
  std::string input = "y\n";
  InputFrom input_from = InputFrom::script;
  // The statuses, and the error code of the JSON document ("" for none),
  // of the asked form and of --yes, which reads no input.
  int asked;
  std::string asked_error;
  int yes;
  std::string yes_error;
  // Without an error: what the document says of each file the install
  // added ("removed", or "left" with `why`), of the exe, ddraw.ini and
  // TOLMBack; the files with a `why` of their own.
  std::string why = {};
  std::map<std::string, std::string> left = {};
  std::string exe = "original_back";
  std::string ini = "original_back";
  std::string tolmback = "removed";
};

void PrintTo(const StatusCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<StatusCase> status_cases() {
  return {
      {.name = "NothingInstalled",
       .installed = false,
       .asked = kUndone,
       .yes = kUndone},
      {.name = "CleanUndo", .asked = kUndone, .yes = kUndone},
      {.name = "FileThePlayerChangedIsLeft",
       .after =
           [](const fs::path& dir) {
             write_file(dir / kPlayersFile, "the player's own\r\n");
           },
       .asked = kSomethingLeft,
       .yes = kSomethingLeft,
       .left = {{windows_path(kPlayersFile), kChangedSince}},
       .tolmback = "kept"},
      {.name = "AnotherInstallerHoldsTheLock",
       .locked = true,
       .asked = kOtherInstaller,
       .asked_error = "another_installer",
       .yes = kOtherInstaller,
       .yes_error = "another_installer"},
      {.name = "DamagedRecord",
       .after =
           [](const fs::path& dir) {
             write_file(dir / "TOLMBack/record", "version 2\nno such line\n");
           },
       .asked = kRecordUnusable,
       .asked_error = "record_damaged",
       .yes = kRecordUnusable,
       .yes_error = "record_damaged"},
      {.name = "RecordOfANewerInstaller",
       .after =
           [](const fs::path& dir) {
             fs::copy_file(fs::path(TOLM_TEST_RECORDS) / "version3.record",
                           dir / "TOLMBack/record",
                           fs::copy_options::overwrite_existing);
           },
       .asked = kRecordUnusable,
       .asked_error = "record_newer",
       .yes = kRecordUnusable,
       .yes_error = "record_newer"},
      {.name = "ReadOnlyTolmBack",
       .as_nobody = true,
       .after =
           [](const fs::path& dir) {
             folders_read_only(dir / "TOLMBack");
             mark_read_only(dir / "TOLMBack/lock");
           },
       .asked = kCannotChange,
       .asked_error = "cannot_lock",
       .yes = kCannotChange,
       .yes_error = "cannot_lock"},
      // Everything else comes back; TOLMBack, which cannot be emptied,
      // stays for an uninstall where it can.
      {.name = "ReadOnlyTolmBackFolderOnly",
       .as_nobody = true,
       .after =
           [](const fs::path& dir) {
             fs::permissions(dir / "TOLMBack",
                             fs::perms::owner_write | fs::perms::group_write |
                                 fs::perms::others_write,
                             fs::perm_options::remove);
           },
       .asked = kCannotChange,
       .yes = kCannotChange,
       .tolmback = "left (" + kCannotChangeWhy + ")"},
      {.name = "ReadOnlyData",
       .as_nobody = true,
       .after = [](const fs::path& dir) { folders_read_only(dir / "data"); },
       .asked = kCannotChange,
       .yes = kCannotChange,
       .why = kCannotChangeWhy,
       .tolmback = "kept"},
      // What cannot be read proves nothing; with other rights it could be.
      {.name = "FileThatCannotBeRead",
       .as_nobody = true,
       .after =
           [](const fs::path& dir) {
             fs::permissions(dir / kPlayersFile, fs::perms::none);
           },
       .asked = kCannotChange,
       .asked_error = "cannot_read",
       .yes = kCannotChange,
       .yes_error = "cannot_read"},
      {.name = "EmptyStandardInput",
       .input = "",
       .asked = kNoAnswer,
       .asked_error = "no_answer",
       .yes = kUndone},
      {.name = "ClosedStandardInput",
       .input_from = InputFrom::closed,
       .asked = kNoAnswer,
       .asked_error = "no_answer",
       .yes = kUndone},
      {.name = "AnsweredNo",
       .input = "n\n",
       .asked = kSomethingLeft,
       .asked_error = "answered_no",
       .yes = kUndone},
  };
}

// One uninstall of a case, in a game folder of its own.
struct Form {
  bool yes = false;
  bool json = false;
};

struct Undo {
  RunResult run;
  std::string out;  // standard output alone, for --json
  std::string err;  // standard error alone, for --json
  FolderSnapshot installed, after;
  std::set<std::string> added;  // what the install added, Windows paths
};

Undo uninstall(const StatusCase& c, Form form) {
  ScratchDir game;
  const fs::path& dir = game.path();
  make_sample_game(dir);
  if (c.as_nobody)
    EXPECT_TRUE(give_to_nobody(dir));
  FolderSnapshot before = folder_snapshot(dir);
  if (c.installed)
    run_expecting_success(dir, {"install"}, kTypicalInstallAnswers,
                          c.as_nobody);
  Undo undo;
  for (const auto& [path, item] : folder_snapshot(dir)) {
    if (path.rfind("data/", 0) == 0 && before.count(path) == 0 &&
        fs::is_regular_file(fs::symlink_status(dir / path)))
      undo.added.insert(windows_path(path));
  }
  if (c.after)
    c.after(dir);
  // Read before the lock is held: a file of this process closed lets it go.
  undo.installed = folder_snapshot(dir);
  int lock = -1;
  if (c.locked) {
    lock = hold_lock(dir / "TOLMBack/lock");
    EXPECT_GE(lock, 0);
  }
  ScratchDir streams;
  RunOptions options;
  options.args = {"uninstall"};
  if (form.yes)
    options.args.push_back("--yes");
  if (form.json) {
    options.args.push_back("--json");
    options.stdout_to = (streams.path() / "out").string();
    options.stderr_to = (streams.path() / "err").string();
  }
  options.input = c.input;
  options.input_from = c.input_from;
  options.as_nobody = c.as_nobody;
  undo.run = run_installer_in(dir, options);
  EXPECT_FALSE(undo.run.timed_out);
  if (lock >= 0)
    close(lock);
  if (form.json) {
    undo.out = crlf_to_lf(read_file(streams.path() / "out"));
    undo.err = crlf_to_lf(read_file(streams.path() / "err"));
    EXPECT_EQ("", undo.run.output);
  }
  undo.after = folder_snapshot(dir);
  // The folder goes with the scratch folder: writable again for that.
  std::error_code ec;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(dir, ec))
    if (entry.is_directory() && !entry.is_symlink())
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add,
                      ec);
  return undo;
}

// The game folder less what holds the time of its runs: the record and
// the log for support.
FolderSnapshot without_times(FolderSnapshot snapshot) {
  snapshot.erase("TOLMBack/record");
  snapshot.erase("TOLMBack/log.txt");
  return snapshot;
}

// What the document says of one place: "done" or "done (why)".
std::string told(const Json& place) {
  if (place.is_null())
    return "null";
  std::string text = place.value("done", "?");
  if (place.contains("why"))
    text += " (" + place["why"].get<std::string>() + ")";
  return text;
}

// The document of an uninstall that did its work, checked per file.
void check_document(const StatusCase& c, const Undo& undo, int status) {
  Json doc = Json::parse(undo.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << undo.out;
  EXPECT_EQ(1, doc["format"]);
  EXPECT_EQ(status, doc["exit_status"]);
  EXPECT_FALSE(doc.contains("error")) << undo.out;
  std::map<std::string, std::string> expected, files;
  std::string each = c.why.empty() ? "removed" : "left (" + c.why + ")";
  for (const std::string& path : undo.added)
    expected[path] =
        c.left.count(path) ? "left (" + c.left.at(path) + ")" : each;
  std::map<std::string, int> counts;
  for (const Json& file : doc["files"]) {
    files[file["path"].get<std::string>()] = told(file);
    ++counts[file["done"].get<std::string>()];
  }
  EXPECT_EQ(expected, files);
  EXPECT_EQ(counts["removed"], doc["counts"]["removed"]);
  EXPECT_EQ(counts["left"], doc["counts"]["left"]);
  EXPECT_EQ(counts["original_back"], doc["counts"]["original_back"]);
  EXPECT_EQ(counts["as_it_was"], doc["counts"]["as_it_was"]);
  // Every "Left as it is" line of the text is a place left in the document.
  std::size_t left_lines = 0;
  for (std::size_t at = 0;
       (at = undo.err.find("\nLeft as it is: ", at)) != std::string::npos; ++at)
    ++left_lines;
  EXPECT_EQ(left_lines, doc["counts"]["left_in_all"]);
  if (!c.installed) {
    EXPECT_EQ("null", told(doc["exe"]));
    EXPECT_EQ("null", told(doc["tolmback"]));
    return;
  }
  EXPECT_EQ(c.exe, told(doc["exe"]));
  EXPECT_EQ(c.ini, told(doc["ddraw_ini"]));
  EXPECT_EQ(c.tolmback, told(doc["tolmback"]));
  EXPECT_EQ("removed", told(doc["backup"]));
  for (const Json& folder : doc["folders"]) {
    std::string path = folder["path"].get<std::string>();
    EXPECT_TRUE(told(folder) == "removed" || told(folder) == "kept" ||
                told(folder) == "left (" + kCannotChangeWhy + ")")
        << path << ": " << told(folder);
  }
}

class UninstallStatusTest : public testing::TestWithParam<StatusCase> {};

// Each case asked and with --yes, as text and as JSON: the text and the
// JSON end with the same status and leave the same folder; an error
// document changes nothing; --yes says what the asked form says, with the
// answer shown after the question.
TEST_P(UninstallStatusTest, TellsWhatItDid) {
  const StatusCase& c = GetParam();
  if (c.as_nobody)
    SKIP_UNLESS_AS_NOBODY();
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "--yes" : "asked");
    int status = yes ? c.yes : c.asked;
    const std::string& error = yes ? c.yes_error : c.asked_error;
    Undo text = uninstall(c, {yes, false});
    Undo json = uninstall(c, {yes, true});
    EXPECT_EQ(status, text.run.exit_status) << text.run.output;
    EXPECT_EQ(status, json.run.exit_status) << json.err;
    EXPECT_EQ("", snapshot_changes(without_times(text.after),
                                   without_times(json.after)));
    if (error.empty()) {
      check_document(c, json, status);
      // Its lines for people, the same as the text's, go apart.
      EXPECT_TRANSCRIPT(json.err, text.run.output);
    } else {
      Json doc = Json::parse(json.out, nullptr, false);
      ASSERT_FALSE(doc.is_discarded()) << json.out;
      EXPECT_EQ(status, doc["exit_status"]);
      EXPECT_EQ(error, doc["error"]["code"]) << json.out;
      EXPECT_NE("", doc["error"]["text"]);
      EXPECT_EQ("", snapshot_changes(json.installed, json.after));
      EXPECT_EQ("", snapshot_changes(text.installed, text.after));
    }
    if (!yes && c.asked == c.yes && c.input == "y\n") {
      Undo asked_text = text;
      Undo yes_text = uninstall(c, {true, false});
      std::string shown = asked_text.run.output;
      std::size_t at = shown.find(kQuestionLine);
      if (at != std::string::npos)
        shown.insert(at + kQuestionLine.size(), "y\n");
      EXPECT_TRANSCRIPT(yes_text.run.output, shown);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(,
                         UninstallStatusTest,
                         testing::ValuesIn(status_cases()),
                         [](const testing::TestParamInfo<StatusCase>& info) {
                           return std::string(info.param.name);
                         });

// The typical undo with --yes, as written by hand: the question shown with
// its answer, as a scripted install shows its answers.
TEST(UninstallYesTest, AnswersTheQuestionWithY) {
  ScratchDir game;
  make_sample_game(game.path());
  run_expecting_success(game.path(), {"install"}, kTypicalInstallAnswers);
  RunResult undo =
      run_expecting_success(game.path(), {"uninstall", "--yes"}, "");
  EXPECT_TRANSCRIPT(undo.output,
                    kBanner + kUndoStartLine + added_to_remove(13) +
                        kExeToPutBackLine + kIniToPutBackLine + kQuestionLine +
                        "y\n\n" + added_removed(13) + added_folders_removed(6) +
                        kExePutBackLine + kBackupRemovedLine + kIniPutBackLine +
                        kDone + kUninstalledLine);
  EXPECT_FALSE(fs::exists(game.path() / "TOLMBack"));
}

// Output that cannot be written is no success, whatever the uninstall did.
TEST(UninstallOutputTest, FullOutputIsStatus8) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"uninstall"},
                                             {"uninstall", "--yes"},
                                             {"uninstall", "--yes", "--json"},
                                             {"uninstall", "--json"}}) {
    for (bool installed : {true, false}) {
      SCOPED_TRACE(testing::PrintToString(args) +
                   (installed ? " installed" : " nothing installed"));
      ScratchDir game;
      make_sample_game(game.path());
      if (installed)
        run_expecting_success(game.path(), {"install"}, kTypicalInstallAnswers);
      RunOptions options;
      options.args = args;
      options.input = "y\n";
      options.stdout_to = "/dev/full";
      RunResult undo = run_installer_in(game.path(), options);
      EXPECT_EQ(kOutputFailed, undo.exit_status) << undo.output;
    }
  }
}

}  // namespace
