#include "preview.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <streambuf>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "commands.h"
#include "console.h"
#include "copy_plan.h"
#include "exe_patch.h"
#include "exit_status.h"
#include "file_ops.h"
#include "fingerprint.h"
#include "followups.h"
#include "install_state.h"
#include "items.h"
#include "main.h"
#include "paths.h"
#include "record_reader.h"
#include "sfall_ini.h"
#include "undo_record.h"

namespace fs = std::filesystem;

namespace {

// At most this many names are listed in one group; more are counted.
constexpr std::size_t kNamedAtMost = 10;

// What a file the install overwrites holds now.
enum class Holds {
  ours,      // as the last install wrote it
  original,  // its recorded original
  other,     // changed since, or unknown (another mod's file)
};

// What the install would do to one target folder.
struct FolderPlan {
  std::vector<std::string> created;
  std::map<Holds, std::vector<std::string>> overwritten;
};

// The plan so far, carried from one line to the next.
struct PreviewState {
  EarlierWrites earlier;
  std::map<std::string, FolderPlan> folders;  // by destination, as spelled
  std::vector<std::string> order;             // destinations, first seen
  std::unordered_map<std::string, FileRecord> records;
  std::vector<std::string> removed;
};

PreviewState* preview = nullptr;

void plan_line(std::string_view line) {
  PreviewState& state = *preview;
  CopyPlan plan;
  if (plan_copy(line, plan, &state.earlier)) {
    if (plan.names.empty())
      return;
    auto [at, added] = state.folders.try_emplace(plan.destination);
    if (added)
      state.order.push_back(plan.destination);
    FolderPlan& folder = at->second;
    for (const std::string& name : plan.names) {
      std::string path = target_path(plan, name);
      if (state.earlier.files.count(fold_case(path)) > 0)
        continue;  // an earlier line's target: told once
      fs::path file = plan.destination_folder / name_path(name);
      Contents now =
          kCopiesReplaceLinks ? link_or_contents_of(file) : contents_of(file);
      if (now.absent) {
        folder.created.push_back(name);
        continue;
      }
      auto record = state.records.find(path_key(path));
      Holds kind = Holds::other;
      if (record != state.records.end() && record->second.known) {
        if (holds_installers(record->second, now))
          kind = Holds::ours;
        else if (holds_original(record->second, now))
          kind = Holds::original;
      }
      folder.overwritten[kind].push_back(name);
    }
    note_planned_writes(plan, state.earlier);
    return;
  }
  // The clean-up at the end: "RD /S /Q folder" and "DEL file".
  std::string_view what = removed_by(command_words(line));
  std::error_code ec;
  if (!what.empty() && fs::exists(fs::symlink_status(game_path(what), ec)))
    state.removed.emplace_back(what);
}

std::string names_of(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& name : names)
    out += (out.empty() ? "" : ", ") + name;
  return out;
}

// "N file(s) ...", with the names when few.
void say_group(std::string_view what, const std::vector<std::string>& names) {
  if (names.empty())
    return;
  std::string line =
      "  " + std::to_string(names.size()) + " " + std::string(what);
  if (names.size() <= kNamedAtMost)
    line += ": " + names_of(names);
  say(line + ".");
}

std::string hex_byte(char value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned char>(value));
  return text;
}

void say_patch() {
  fs::path exe = game_path("Fallout2.exe");
  std::string line = "Fallout2.exe: the attack cost patch writes";
  for (const auto& [offset, value] : attack_cost_patch()) {
    char now = 0;
    char at[24];
    std::snprintf(at, sizeof at, " 0x%llX",
                  static_cast<unsigned long long>(offset));
    line += at;
    if (read_at(exe, offset, &now, 1))
      line += ' ' + hex_byte(now);
    else
      line += " (none)";
    line += " -> ";
    line += hex_byte(value);
    line += ',';
  }
  line.back() = '.';
  say(line);
  fs::path backup = game_path("TOLMBack.exe");
  std::error_code ec;
  bool backup_there = fs::is_regular_file(backup, ec) &&
                      std::ifstream(backup, std::ios::binary).is_open() &&
                      !backup_is_half_made();
  say(backup_there ? "  TOLMBack.exe is there already: no new backup."
                   : "  Fallout2.exe would first be copied to TOLMBack.exe.");
}

// Counts the line breaks written through it, and keeps nothing.
class LineCounter : public std::streambuf {
 public:
  long long lines = 0;

 protected:
  int_type overflow(int_type c) override {
    if (c == '\n')
      ++lines;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    lines += std::count(s, s + n, '\n');
    return n;
  }
};

void say_ini() {
  std::string_view entry = sfall_entry_line();
  if (entry.empty()) {
    say("ddraw.ini: left as it is (no entry for players of neither "
        "modification).");
    return;
  }
  fs::path ini = game_path("ddraw.ini");
  long long lines_in = 0;
  int mains = 0;
  long long lines_out = 0;
  {
    std::ifstream in(ini, std::ios::binary);
    if (in.is_open()) {
      std::ifstream count(ini, std::ios::binary);
      std::string line;
      while (std::getline(count, line))
        ++lines_in;
      LineCounter counter;
      std::ostream out(&counter);
      mains = rewrite_sfall_lines(in, out, entry);
      lines_out = counter.lines;
    }
  }
  long long lost = lines_in - (lines_out - 4LL * mains);
  if (lost > 0)
    say("ddraw.ini: loses " + std::to_string(lost) +
        " line(s) of earlier installs (" + std::string(sfall_marker_line()) +
        " and the known ExtraCRC entries).");
  if (mains == 0)
    say("ddraw.ini: has no [Main] line, so it gains no entry.");
  else
    say("ddraw.ini: gains below each of its " + std::to_string(mains) +
        " [Main] line(s): a blank line, " + std::string(sfall_marker_line()) +
        ", " + std::string(entry) + ", a blank line.");
}

}  // namespace

int run_preview(const Request& request) {
  std::string letters, error;
  bool keeps_archive = false;
  if (!resolve_choices(request, letters, keeps_archive, error)) {
    say_bad_request(error);
    return kExitBadChoices;
  }
  std::error_code ec;
  if (!fs::is_regular_file(game_path("Fallout2.exe"), ec)) {
    say("Please extract the contents of the TOLM archive");
    say("to the folder where Fallout2.exe is located!");
    return kExitNotStarted;
  }
  // The install's own steps answer the same letters, with every command
  // line planned rather than run; the patch, which writes files itself, is
  // answered "no" there and told from the choices.
  std::string patch_letters = letters;
  bool patches = false;
  {
    Request no_patch = request;
    no_patch.choices["attack-cost-patch"] = "no";
    std::string ignored;
    bool keeps = false;
    std::string resolved;
    if (resolve_choices(no_patch, resolved, keeps, ignored)) {
      patches = resolved != letters;
      patch_letters = resolved;
    }
  }
  PreviewState state;
  read_file_records(state.records);
  preview = &state;
  set_console_quiet(true);
  set_command_planner(plan_line);
  set_scripted_answers(patch_letters);
  set_archive_kept(keeps_archive);
  if (ask_install_mode() == 's')
    ask_categories();
  run_followups();
  set_command_planner(nullptr);
  set_console_quiet(false);
  set_scripted_answers({});
  preview = nullptr;

  say("What this install would do (nothing is changed now):");
  for (const std::string& destination : state.order) {
    const FolderPlan& folder = state.folders[destination];
    std::size_t overwritten = 0;
    for (const auto& [holds, names] : folder.overwritten)
      overwritten += names.size();
    say(destination + ": " + std::to_string(folder.created.size()) +
        " file(s) created, " + std::to_string(overwritten) + " overwritten.");
    say_group("created", folder.created);
    auto group = [&](Holds holds) {
      auto found = folder.overwritten.find(holds);
      return found == folder.overwritten.end() ? std::vector<std::string>()
                                               : found->second;
    };
    say_group("overwritten, as the last install wrote them",
              group(Holds::ours));
    say_group("overwritten, holding their recorded originals",
              group(Holds::original));
    say_group("overwritten, changed since or unknown (another mod's?)",
              group(Holds::other));
  }
  if (patches) {
    say_patch();
    say_ini();
  } else {
    say("Fallout2.exe and ddraw.ini: left as they are.");
  }
  if (keeps_archive)
    say("At the end: the archive's folders are kept.");
  else if (state.removed.empty())
    say("At the end: nothing of the archive is left to remove.");
  else
    say("At the end, removed: " + names_of(state.removed) + ".");
  flush_console();
  return kExitDone;
}
