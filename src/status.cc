#include "status.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unordered_map>

#include "choices.h"
#include "commands.h"
#include "console.h"
#include "exe_patch.h"
#include "exit_status.h"
#include "file_ops.h"
#include "fingerprint.h"
#include "paths.h"
#include "record_reader.h"
#include "support_log.h"
#include "undo_record.h"
#include "wine_prefix.h"

namespace fs = std::filesystem;

static constexpr std::string_view kIniPath = "ddraw.ini";
static constexpr std::string_view kDravekEntry = "ExtraCRC=0xe75aa121";
static constexpr std::string_view kMegamodEntry = "ExtraCRC=0xeb26b9d7";

static void say_run() {
  RunRecord last;
  if (!read_last_run(last)) {
    say("Installed: nothing of TOLM is recorded in this folder.");
    return;
  }
  std::string line = "Installed: by run " + last.run;
  if (!last.when.empty())
    line += ", " + last.when;
  Choices choices;
  std::string error;
  if (last.answers.empty())
    line += "; its choices were not recorded (it did not finish).";
  else if (choices_for_letters(last.answers, choices, error))
    line += ", with " + describe_choices(choices) + ".";
  else
    line += ", in passes that cannot be told as one (answers " + last.answers +
            ").";
  say(line);
}

static void say_files() {
  std::unordered_map<std::string, FileRecord> records;
  read_file_records(records);
  std::size_t as_installed = 0, original = 0, changed = 0;
  for (const auto& [key, record] : records) {
    if (key == path_key(kIniPath) || !record.known)
      continue;
    // A link in data is the copy's original where the copy replaces links.
    fs::path file = game_path(record.path);
    Contents now =
        kCopiesReplaceLinks ? link_or_contents_of(file) : contents_of(file);
    if (holds_installers(record, now))
      ++as_installed;
    else if (holds_original(record, now))
      ++original;
    else
      ++changed;
  }
  say("Files: " + std::to_string(as_installed + original + changed) +
      " installed; " + std::to_string(as_installed) + " as installed, " +
      std::to_string(original) + " back to their originals, " +
      std::to_string(changed) + " changed since.");
}

static void say_exe() {
  fs::path exe = game_path("Fallout2.exe");
  std::error_code ec;
  if (!fs::is_regular_file(exe, ec)) {
    say("Fallout2.exe: not here.");
    return;
  }
  bool patched = true;
  for (const auto& [offset, value] : attack_cost_patch()) {
    char now = 0;
    patched = patched && read_at(exe, offset, &now, 1) && now == value;
  }
  say(patched ? "Fallout2.exe: holds the attack cost patch."
              : "Fallout2.exe: does not hold the attack cost patch.");
}

static void say_ini() {
  std::ifstream in(game_path(kIniPath), std::ios::binary);
  if (!in.is_open()) {
    say("ddraw.ini: not here.");
    return;
  }
  std::string line, entry;
  bool after_marker = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (after_marker && (line == kDravekEntry || line == kMegamodEntry))
      entry = line;
    after_marker = line == ";This line added by TOLM!";
  }
  if (entry.empty())
    say("ddraw.ini: holds no entry of TOLM.");
  else if (entry == kDravekEntry)
    say("ddraw.ini: holds the entry for Dravek's executable (" + entry + ").");
  else
    say("ddraw.ini: holds the entry for the Megamod's executable (" + entry +
        ").");
}

int run_status() {
  std::error_code ec;
  bool game = fs::is_regular_file(game_path("Fallout2.exe"), ec);
  bool undo = fs::is_directory(game_path(std::string(kUndoFolder)), ec);
  if (!game && !undo) {
    say("Please extract the contents of the TOLM archive");
    say("to the folder where Fallout2.exe is located!");
    return kExitNotStarted;
  }
  say_run();
  say_files();
  say_exe();
  say_ini();
  say(fs::is_regular_file(game_path("ddraw.dll"), ec)
          ? "sfall: here (ddraw.dll beside the game)."
          : "sfall: not here (no ddraw.dll beside the game), so the patch's "
            "ddraw.ini entry is read by nothing.");
  say_wine_check(fs::absolute(fs::current_path(ec), ec));
  if (fs::is_regular_file(game_path(kSupportLogPath), ec))
    say("Log for support: " + std::string(kSupportLogPath) + ".");
  flush_console();
  return kExitDone;
}
