#include "preview.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "command_traits.h"
#include "command_words.h"
#include "commands.h"
#include "console.h"
#include "copy_plan.h"
#include "dialogue.h"
#include "exe_patch.h"
#include "exit_status.h"
#include "file_look.h"
#include "file_read.h"
#include "fingerprint.h"
#include "fold_case.h"
#include "game_files.h"
#include "install_state.h"
#include "json_error.h"
#include "json_output.h"
#include "paths.h"
#include "record_reader.h"
#include "scripted_request.h"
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
  // Ordered as the enumerators are, which is also the order of the files in the JSON; a kind
  // without files has no entry.
  std::map<Holds, std::vector<std::string>> overwritten;
};

// The plan so far, carried from one line to the next.
struct PreviewState {
  // What the lines so far would write, so that a later line is planned on top of them.
  EarlierWrites earlier;
  std::map<std::string, FolderPlan> folders;  // by destination, as spelled
  std::vector<std::string> order;             // destinations, first seen
  // Keyed by path_key, unlike the files in `earlier`, which are looked up by fold_case; the two
  // forms differ on Windows.
  std::unordered_map<std::string, FileRecord> records;
  std::vector<std::string> removed;
};

// Set by run_preview around its planning pass and null otherwise; plan_line follows it without a
// check.
PreviewState* preview = nullptr;

void plan_line(std::string_view line) {
  PreviewState& state = *preview;
  CopyPlan plan;
  // Only the names and targets are shown: no source is read.
  if (plan_copy(line, plan, &state.earlier, false, false)) {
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
  if (!what.empty() && entry_kind(game_path(what)) != EntryKind::absent)
    state.removed.emplace_back(what);
}

// Takes its list by value, since sorting must not disturb the caller's order. The sort is by
// bytes, so capitals come before small letters.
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
  // Two names "b" and "a" under "created" give "  2 created: a, b."; eleven names give just "  11
  // created."
  if (names.size() <= kNamedAtMost)
    line += ": " + names_of(names);
  say(line + ".");
}

std::string hex_byte(char value) {
  char text[8];
  // Without the cast a negative char would widen to a negative int and print as eight digits; the
  // byte 0x90 must come out as "0x90".
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned char>(value));
  return text;
}

// What the patch would do: each byte's offset, what it holds now (-1:
// none), what it gets; and whether a backup would be made first.
struct PatchFacts {
  struct Byte {
    std::uint64_t offset = 0;
    // An int, so that -1 stays apart from the byte values 0 to 255.
    int now = -1;
    int value = 0;
  };
  std::vector<Byte> bytes;
  bool backup_there = false;
  StepRefusal refused;  // what stops the patch before it writes
};

PatchFacts patch_facts() {
  PatchFacts facts;
  fs::path exe = game_path(kGameExe);
  for (const auto& [offset, value] : attack_cost_patch()) {
    PatchFacts::Byte byte;
    byte.offset = offset;
    byte.value = static_cast<unsigned char>(value);
    char now = 0;
    if (read_at(exe, offset, &now, 1))
      byte.now = static_cast<unsigned char>(now);
    facts.bytes.push_back(byte);
  }
  fs::path backup = game_path("TOLMBack.exe");
  facts.backup_there =
      readable_file(backup) == Readable::yes && !backup_is_half_made();
  facts.refused = patch_refusal();
  return facts;
}

void say_backup(const PatchFacts& facts) {
  say(facts.backup_there
          ? "  TOLMBack.exe is there already: no new backup."
          : "  Fallout2.exe would first be copied to TOLMBack.exe.");
}

void say_patch(const PatchFacts& facts) {
  if (facts.refused) {
    say("Fallout2.exe: the install stops at the attack cost patch, saying \"" +
        std::string(facts.refused.line) + "\"");
    say_backup(facts);
    say("ddraw.ini: left as it is, since the patch comes before its entry.");
    return;
  }
  std::string line = "Fallout2.exe: the attack cost patch writes";
  for (const PatchFacts::Byte& byte : facts.bytes) {
    char at[24];
    std::snprintf(at, sizeof at, " 0x%llX",
                  static_cast<unsigned long long>(byte.offset));
    line += at;
    if (byte.now >= 0)
      line += ' ' + hex_byte(static_cast<char>(byte.now));
    else
      line += " (none)";
    line += " -> ";
    line += hex_byte(static_cast<char>(byte.value));
    line += ',';
  }
  line.back() = '.';
  say(line);
  say_backup(facts);
}

// Counts the line breaks written through it, and keeps nothing.
class LineCounter : public std::streambuf {
 public:
  long long lines = 0;

 protected:
  // No buffer is set, so single characters arrive here and blocks in xsputn; both have to count,
  // or lines would be missed.
  int_type overflow(int_type c) override {
    if (c == '\n')
      ++lines;
    // Returning the end-of-file value would tell the stream that the write failed.
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    lines += std::count(s, s + n, '\n');
    // Claims the whole block as written; a smaller number would put the stream in a failed state
    // and end the counting.
    return n;
  }
};

// What the rewrite of ddraw.ini would do.
struct IniFacts {
  std::string entry;  // empty: no entry for this install
  bool there = false;
  long long lost = 0;
  int mains = 0;
  StepRefusal refused;  // what stops the rewrite before it writes
};

IniFacts ini_facts() {
  IniFacts facts;
  facts.entry = std::string(sfall_entry_line());
  if (facts.entry.empty())
    return facts;
  facts.refused = sfall_entry_refusal();
  if (facts.refused)
    return facts;
  fs::path ini = game_path(kIniPath);
  long long lines_in = 0;
  long long lines_out = 0;
  std::string bytes;
  if (read_contents(ini, bytes)) {
    facts.there = true;
    std::istringstream in(bytes);
    std::istringstream count(bytes);
    std::string line;
    while (std::getline(count, line))
      ++lines_in;
    LineCounter counter;
    std::ostream out(&counter);
    facts.mains = rewrite_sfall_lines(in, out, facts.entry);
    lines_out = counter.lines;
  }
  facts.lost = std::max(0LL, lines_in - (lines_out - 4LL * facts.mains));
  return facts;
}

void say_ini(const IniFacts& facts) {
  if (facts.entry.empty()) {
    say("ddraw.ini: left as it is (no entry for players of neither "
        "modification).");
    return;
  }
  if (facts.refused) {
    say("ddraw.ini: the install stops at its entry, saying \"" +
        std::string(facts.refused.line) + "\"");
    return;
  }
  if (facts.lost > 0)
    say("ddraw.ini: loses " + std::to_string(facts.lost) +
        " line(s) of earlier installs (" + std::string(sfall_marker_line()) +
        " and the known ExtraCRC entries).");
  if (facts.mains == 0)
    say("ddraw.ini: has no [Main] line, so it gains no entry.");
  else
    say("ddraw.ini: gains below each of its " + std::to_string(facts.mains) +
        " [Main] line(s): a blank line, " + std::string(sfall_marker_line()) +
        ", " + facts.entry + ", a blank line.");
}

// The planner of the archive check: the sources of the copy lines, in
// order, each once, as the lines name them.
std::vector<std::string>* planned_sources = nullptr;

void note_source(std::string_view line) {
  // The copies into a folder, as plan_copy takes them, without listing.
  std::vector<std::string_view> words = command_words(line);
  bool into_folder = false;
  // Options are looked for from the fourth word on, after the command, the source and the target.
  for (std::size_t i = 3; i < words.size(); ++i)
    into_folder = into_folder || fold_case(words[i]) == "/i";
  if (words.size() < 4 || fold_case(words[0]) != "xcopy" || !into_folder)
    return;
  // A copy, since the words are views into the line, while the list is read after the pass has
  // ended.
  std::string source(words[1]);
  constexpr std::string_view kAll = "\\*.*";
  // "waa\all\*.*" becomes "waa\all", the folder whose presence can be checked. A source that is
  // nothing but the wildcard stays as it is.
  if (source.size() > kAll.size() &&
      source.compare(source.size() - kAll.size(), kAll.size(), kAll) == 0)
    source.resize(source.size() - kAll.size());
  std::vector<std::string>& sources = *planned_sources;
  // Compared as spelled; a linear search keeps the first-seen order, which decides the source that
  // a refusal names.
  if (std::find(sources.begin(), sources.end(), source) == sources.end())
    sources.push_back(source);
}

// JSON text for a file name: valid UTF-8 as it is, each invalid byte as
// U+FFFD; `bytes` set when the name is not valid UTF-8.
bool valid_utf8(std::string_view text, std::string& replaced) {
  bool valid = true;
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    // Length 0 marks a byte that cannot start a character: 0x80 to 0xbf continue one, 0xc0 and
    // 0xc1 would encode ASCII in two bytes, and from 0xf5 on the value would exceed U+10FFFF.
    std::size_t length = c < 0x80   ? 1
                         : c < 0xc2 ? 0
                         : c < 0xe0 ? 2
                         : c < 0xf0 ? 3
                         : c < 0xf5 ? 4
                                    : 0;
    // A character cut off by the end of the text fails here, before its missing bytes would be
    // read.
    bool ok = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; ok && k < length; ++k)
      ok = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
    if (ok && length == 3) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      // After 0xe0 a byte below 0xa0 would be an overlong form; after 0xed one from 0xa0 on would
      // be a surrogate, which UTF-8 does not allow.
      ok = !(c == 0xe0 && next < 0xa0) && !(c == 0xed && next >= 0xa0);
    } else if (ok && length == 4) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      // After 0xf0 a byte below 0x90 is overlong; after 0xf4 one from 0x90 on lies beyond
      // U+10FFFF.
      ok = !(c == 0xf0 && next < 0x90) && !(c == 0xf4 && next >= 0x90);
    }
    if (!ok) {
      valid = false;
      replaced += "\xEF\xBF\xBD";
      // One byte is skipped, not the whole expected length, so 0xc3 followed by "A" gives U+FFFD
      // and then the "A" itself.
      ++i;
      continue;
    }
    replaced.append(text.substr(i, length));
    i += length;
  }
  return valid;
}

std::string escaped_bytes(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, as \x5c, so that a backslash in the result can be told from
    // the start of an escape and the bytes can be recovered.
    if (byte >= 0x20 && byte < 0x7f && c != '\\') {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    }
  }
  return out;
}

Json file_json(const std::string& name, std::string_view kind) {
  Json file = Json::object();
  std::string replaced;
  bool valid = valid_utf8(name, replaced);
  file["name"] = replaced;
  // Replacement can make two different names look alike; the exact bytes are added to tell them
  // apart.
  if (!valid)
    file["name_bytes"] = escaped_bytes(name);
  file["class"] = kind;
  return file;
}

// The class of a file in the JSON, by what it holds now.
std::string_view class_of(Holds holds) {
  // These texts are also the keys of the counts that run_preview sets to 0 beforehand, so a new
  // class needs its count there as well.
  switch (holds) {
    case Holds::ours:
      return "overwritten_installed";
    case Holds::original:
      return "overwritten_original";
    case Holds::other:
      break;
  }
  return "overwritten_other";
}

}  // namespace

// Runs the install's own steps for `choices`, quiet, with every command
// line handed to `planner`; the patch, which writes files itself, is
// answered "no" there. What the steps noted in install_state() stays, for
// the caller to tell from and then forget.
static void plan_steps(const Choices& choices,
                       void (*planner)(std::string_view line)) {
  Choices no_patch = choices;
  no_patch["attack-cost-patch"] = "no";
  std::string letters, ignored;
  bool keeps = false;
  // Nothing has been switched yet at this point, so leaving early needs no clean-up.
  if (!letters_for_choices(no_patch, letters, keeps, ignored))
    return;
  set_console_quiet(true);
  // The planner has to be in place before the pass begins, since it is what the command lines go
  // to during a preview.
  set_command_planner(planner);
  set_scripted_answers(letters);
  set_archive_kept(keeps);
  run_dialogue_pass();
  set_command_planner(nullptr);
  set_console_quiet(false);
  // The answers and the archive flag end cleared, not as they were before. A caller that needs
  // them sets them afterwards, as run_scripted_install does once missing_sources_line has
  // returned.
  set_scripted_answers({});
  set_archive_kept(false);
}

std::string missing_sources_line(const Choices& choices) {
  std::vector<std::string> sources;
  planned_sources = &sources;
  plan_steps(choices, note_source);
  planned_sources = nullptr;
  install_state() = InstallState{};
  for (const std::string& source : sources) {
    fs::path path = game_path(source);
    std::string_view why;
    EntryKind kind = kind_through_links(path);
    if (kind == EntryKind::folder) {
      if (list_copy_sources(path).empty())
        why = "is empty";
    } else if (kind != EntryKind::file) {
      why = "is missing";
    }
    if (!why.empty())
      return "The mod's files are not here: " + source + " " +
             std::string(why) +
             ". Extract the archive into the game folder first.";
  }
  return {};
}

// A preview that ends before its plan, as the install would: the lines,
// or one JSON document with the error.
static int preview_ends(const Request& request,
                        JsonError error,
                        const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += (text.empty() ? "" : "\n") + line;
  if (request.json)
    return print_json_error(error, text);
  for (const std::string& line : lines)
    say(line);
  flush_console();
  return json_error_status(error);
}

// What the preview found: the choices and what the install's steps would
// do with them, told by either printer.
struct PreviewFacts {
  Choices choices;
  bool keeps_archive = false;
  PreviewState plan;
  bool patches = false;
  PatchFacts patch;
  IniFacts ini;
  int exit_status = kExitDone;
};

// A refusal in the JSON: null, or its code and the install's line.
static Json refusal_json(const StepRefusal& refused) {
  if (!refused)
    return nullptr;
  Json one = Json::object();
  one["code"] = refused.code;
  one["text"] = refused.line;
  return one;
}

static void print_preview_json(const PreviewFacts& facts) {
  Json document = Json::object();
  document["format"] = 1;
  document["exit_status"] = facts.exit_status;
  document["choices_line"] = describe_choices(facts.choices);
  Json ordered = Json::object();
  for (const auto& [name, value] : choices_in_order(facts.choices))
    ordered[name] = value;
  document["choices"] = ordered;
  Json counts = Json::object();
  counts["created"] = 0;
  counts["overwritten_installed"] = 0;
  counts["overwritten_original"] = 0;
  counts["overwritten_other"] = 0;
  Json folders = Json::array();
  for (const std::string& destination : facts.plan.order) {
    const FolderPlan& folder = facts.plan.folders.at(destination);
    Json entry = Json::object();
    entry["folder"] = destination;
    Json files = Json::array();
    std::vector<std::string> created = folder.created;
    std::sort(created.begin(), created.end());
    for (const std::string& name : created)
      files.push_back(file_json(name, "created"));
    counts["created"] = counts["created"].get<std::size_t>() + created.size();
    std::size_t overwritten = 0;
    for (const auto& [holds, names] : folder.overwritten) {
      std::vector<std::string> sorted = names;
      std::sort(sorted.begin(), sorted.end());
      for (const std::string& name : sorted)
        files.push_back(file_json(name, class_of(holds)));
      std::string key(class_of(holds));
      counts[key] = counts[key].get<std::size_t>() + names.size();
      overwritten += names.size();
    }
    entry["created"] = created.size();
    entry["overwritten"] = overwritten;
    entry["files"] = files;
    folders.push_back(entry);
  }
  document["counts"] = counts;
  document["folders"] = folders;
  if (facts.patches) {
    Json exe = Json::object();
    Json bytes = Json::array();
    for (const PatchFacts::Byte& byte : facts.patch.bytes) {
      Json one = Json::object();
      one["offset"] = byte.offset;
      one["now"] = byte.now >= 0 ? Json(byte.now) : Json(nullptr);
      one["new"] = byte.value;
      bytes.push_back(one);
    }
    exe["bytes"] = bytes;
    exe["backup_made"] = !facts.patch.backup_there;
    exe["refused"] = refusal_json(facts.patch.refused);
    document["patch"] = exe;
    // A refused patch never reaches ddraw.ini.
    Json entry = Json::object();
    const IniFacts& ini = facts.ini;
    entry["entry"] = ini.entry.empty() ? Json(nullptr) : Json(ini.entry);
    entry["lines_lost"] = ini.lost;
    entry["main_lines"] = ini.mains;
    entry["refused"] = refusal_json(ini.refused);
    document["ddraw_ini"] = facts.patch.refused ? Json(nullptr) : entry;
  } else {
    document["patch"] = nullptr;
    document["ddraw_ini"] = nullptr;
  }
  Json end = Json::object();
  end["archive"] = facts.keeps_archive          ? "kept"
                   : facts.plan.removed.empty() ? "nothing_to_remove"
                                                : "removed";
  std::vector<std::string> removed = facts.plan.removed;
  std::sort(removed.begin(), removed.end());
  end["removed"] = facts.keeps_archive ? std::vector<std::string>() : removed;
  document["at_end"] = end;
  print_json(document);
}

static void print_preview_text(const PreviewFacts& facts) {
  say("What this install would do (nothing is changed now):");
  for (const std::string& destination : facts.plan.order) {
    const FolderPlan& folder = facts.plan.folders.at(destination);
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
  if (facts.patches) {
    say_patch(facts.patch);
    if (!facts.patch.refused)
      say_ini(facts.ini);
  } else {
    say("Fallout2.exe and ddraw.ini: left as they are.");
  }
  if (facts.keeps_archive)
    say("At the end: the archive's folders are kept.");
  else if (facts.plan.removed.empty())
    say("At the end: nothing of the archive is left to remove.");
  else
    say("At the end, removed: " + names_of(facts.plan.removed) + ".");
  if (facts.exit_status != kExitDone)
    say("The install would end with exit status " +
        std::to_string(facts.exit_status) + ", as a step of it fails.");
}

int run_preview(const Request& request) {
  // The preview only reads: each folder is listed once.
  HeldListings listings;
  PreviewFacts facts;
  std::string letters, error;
  if (!resolve_choices(request, facts.choices, letters, facts.keeps_archive,
                       error)) {
    if (request.json)
      return print_json_error(JsonError::bad_choices, error);
    say_bad_request(error);
    return kExitBadChoices;
  }
  // The install's own start checks, in its order.
  if (!game_exe_opens())
    return preview_ends(
        request, JsonError::not_here,
        {std::string(kExtractLines[0]), std::string(kExtractLines[1])});
  if (other_installer_at_work())
    return preview_ends(request, JsonError::another_installer,
                        {std::string(kOtherInstallerLine)});
  // A record the install could not go by stops it before anything changes.
  std::string damage;
  if (RecordReading reading = check_undo_record(damage);
      reading != RecordReading::readable && reading != RecordReading::empty)
    return preview_ends(request, record_json_error(reading),
                        record_refusal_lines(reading, damage));
  std::string missing = missing_sources_line(facts.choices);
  if (!missing.empty())
    return preview_ends(request, JsonError::no_archive, {missing});
  facts.patches = facts.choices["attack-cost-patch"] == "yes";
  read_file_records(facts.plan.records);
  preview = &facts.plan;
  plan_steps(facts.choices, plan_line);
  preview = nullptr;
  // The entry the patch would add follows the critters chosen, as the
  // install's steps left them.
  if (facts.patches) {
    facts.patch = patch_facts();
    if (!facts.patch.refused)
      facts.ini = ini_facts();
  }
  if (facts.patch.refused || facts.ini.refused)
    facts.exit_status = kExitStepFailed;
  install_state() = InstallState{};
  set_archive_kept(facts.keeps_archive);
  if (request.json)
    print_preview_json(facts);
  else
    print_preview_text(facts);
  flush_console();
  return facts.exit_status;
}
