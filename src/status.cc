/*
 * Works out what of the installs is in the game folder and prints it, either as plain lines or as
 * one JSON object. The executable and ddraw.ini are read first, because whether the last run reads
 * as undone depends on both; then each part of the report adds its findings to one shared Status,
 * whose lines come out in the order of those calls. What is said of the files rests on the plan
 * the uninstall would follow: each planned file is compared with the disk and put into one class,
 * and the counts per class give the totals and the verdict on the run. When the record cannot be
 * used, the saved originals are listed from the folder instead and the exit status changes. Names
 * that are not valid UTF-8 are made printable on their way into the JSON, with their exact bytes
 * beside them.
 */
#include "status.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "choices.h"
#include "command_traits.h"
#include "console.h"
#include "exe_patch.h"
#include "exit_status.h"
#include "file_look.h"
#include "file_read.h"
#include "fingerprint.h"
#include "fold_case.h"
#include "game_files.h"
#include "json_error.h"
#include "paths.h"
#include "record_reader.h"
#include "sfall_ini.h"
#include "support_log.h"
#include "undo_reason.h"
#include "undo_record.h"
#include "wine_prefix.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

static constexpr int kJsonFormat = 1;

// The first check that fits decides, so their order carries meaning: the record and the plan are
// asked before the disk, and the installer's intended write before the original. A mod's file
// whose bytes equal the original fits both of the latter and has to come out as as_installed.
FileClass classify_file(const FilePlan& plan) {
  const FileRecord& record = plan.record;
  // Without a known record there is no fingerprint to hold the file against, so nothing on disk is
  // looked at.
  if (!record.known)
    return FileClass::damaged_line;
  // A reason that has no class of its own in its row falls through, and the file's contents decide
  // as for any other file.
  if (plan.act == Act::left) {
    if (std::optional<FileClass> left = reason_row(plan.why).file_class)
      return *left;
  }
  // The uninstall removes what holds the installer's write, or the start
  // of a cut one.
  if (plan.act == Act::remove && !record.unfinished)
    return FileClass::as_installed;
  fs::path file = game_path(plan.path);
  Contents now =
      kCopiesReplaceLinks ? link_or_contents_of(file) : contents_of(file);
  // Has to stand before the comparisons below, which mean something only for contents that were
  // read.
  if (now.unreadable)
    return FileClass::cannot_read;
  // What the copy meant to write; a mod's file that equals the original
  // is installed too.
  if (now.file && record.writing_known && now.print == record.writing)
    return FileClass::as_installed;
  if (holds_original(record, now)) {
    // Written whole once, or never: a write that left no file, or other
    // bytes than it meant to (the original's, where a copy failed), or
    // one that a killed run never finished, did not copy it.
    bool written = record.done_known && !record.done_absent &&
                   (!record.writing_known || record.done == record.writing);
    // Example: a copy that meant to write print A and is recorded as leaving A was written, so the
    // original has come back since; one recorded as leaving B did not take hold and is not_copied.
    // When no intended print is known, a recorded result other than absence is enough.
    return written ? FileClass::back_to_original : FileClass::not_copied;
  }
  if (now.file && holds_installers(record, now))
    return FileClass::as_installed;
  if (is_cut_write(record, now, file))
    return FileClass::cut_short;
  // What remains when none of the states above fits.
  return FileClass::changed_since;
}

// These words are the keys of the JSON's counts and the values of each file's "class", so changing
// one changes the format. The switch has no default; a class added without a case here would get
// the empty string as its key.
std::string_view file_class_name(FileClass file_class) {
  switch (file_class) {
    case FileClass::as_installed:
      return "as_installed";
    case FileClass::back_to_original:
      return "back_to_original";
    case FileClass::not_copied:
      return "not_copied";
    case FileClass::changed_since:
      return "changed_since";
    case FileClass::cut_short:
      return "cut_short";
    case FileClass::original_missing:
      return "original_missing";
    case FileClass::original_changed:
      return "original_changed";
    case FileClass::cannot_read:
      return "cannot_read";
    case FileClass::damaged_line:
      return "damaged_line";
  }
  return "";
}

// The length of the valid UTF-8 sequence at the start of `text`; 0 when
// none starts there.
static std::size_t utf8_sequence(std::string_view text) {
  // Where char is signed, a byte above 0x7f would be negative and fail the range tests below,
  // hence the cast.
  auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  // Needs at least one byte in `text`; both callers loop only while theirs is not empty.
  unsigned char first = byte(0);
  if (first < 0x80)
    return 1;
  // The gaps are deliberate: 0x80 to 0xbf only continue a sequence, 0xc0 and 0xc1 could start only
  // overlong forms, and 0xf5 and above would lie past U+10FFFF.
  std::size_t length = first >= 0xc2 && first <= 0xdf   ? 2
                       : first >= 0xe0 && first <= 0xef ? 3
                       : first >= 0xf0 && first <= 0xf4 ? 4
                                                        : 0;
  // A sequence cut off by the end of the text counts as invalid too, and this check keeps the loop
  // below inside the text.
  if (length == 0 || text.size() < length)
    return 0;
  // Following bytes have the form 10xxxxxx: 0xa9 & 0xc0 is 0x80 and passes, 0x41 & 0xc0 is 0x40
  // and does not.
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80)
      return 0;
  }
  // No overlong form, no surrogate, nothing above U+10FFFF.
  unsigned char second = byte(1);
  // Examples: e0 80 80 would be U+0000 spelled in three bytes, ed a0 80 is the surrogate U+D800,
  // and f4 90 80 80 would be U+110000. The second byte alone is enough to tell each of them.
  if ((first == 0xe0 && second < 0xa0) || (first == 0xed && second > 0x9f) ||
      (first == 0xf0 && second < 0x90) || (first == 0xf4 && second > 0x8f))
    return 0;
  return length;
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    std::size_t length = utf8_sequence(text);
    if (length == 0)
      return false;
    text.remove_prefix(length);
  }
  return true;
}

// Valid sequences are copied as they are, and each byte that starts none becomes a U+FFFD of its
// own, so the result can be longer than the text: "a" followed by ff fe grows from 3 bytes to 7.
std::string utf8_replaced(std::string_view text) {
  std::string replaced;
  while (!text.empty()) {
    std::size_t length = utf8_sequence(text);
    if (length == 0) {
      replaced += "\xef\xbf\xbd";
      // Only the one bad byte is passed over, so a valid sequence right after it is kept. Leaving
      // the length at 0 would keep the loop from ending.
      length = 1;
    } else {
      replaced += text.substr(0, length);
    }
    text.remove_prefix(length);
  }
  return replaced;
}

std::string hex_bytes(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (char c : text) {
    // With a signed char, 0xe9 is -23, and shifting that would index before the start of kDigits.
    auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xf];
  }
  return hex;
}

// A name into `object` under `field`, by the rule of status.h.
static void put_name(Json& object,
                     const std::string& field,
                     std::string_view name) {
  if (is_valid_utf8(name)) {
    object[field] = std::string(name);
    return;
  }
  // The replaced text cannot be turned back into the name, so the exact bytes go beside it. A
  // "path" of e9 followed by ".pro" shows a replacement character there and gets "path_bytes":
  // "e92e70726f". For a valid name the second field is absent.
  object[field] = utf8_replaced(name);
  object[field + "_bytes"] = hex_bytes(name);
}

// What status found, said as lines and as JSON.
struct Status {
  std::vector<std::string> lines;
  // The JSON is printed: each file's class goes into it too.
  bool each_file = false;
  Json json = Json::object();
  // Changed in two cases only: the record cannot be used, or the folder holds neither the game nor
  // TOLMBack. A missing executable or ddraw.ini beside a usable record leaves it as it is.
  int exit_status = kExitDone;
};

// A TOLMBack that is a link leads to what is no saved original of this
// game's: nothing is listed through it. True when it is one.
static bool tell_undo_folder_link(Status& status) {
  // This looks at the entry itself, while run_status looks through links and so lets a link to a
  // folder pass as TOLMBack.
  if (entry_kind(game_path(std::string(kUndoFolder))) != EntryKind::link)
    return false;
  status.lines.push_back(
      "Saved originals: none listed, since " + std::string(kUndoFolder) +
      " is a link, which the installer never makes; the uninstall leaves "
      "what it points at.");
  status.json["record"]["saved_originals"] = {
      {"count", 0}, {"folders", Json::array()}, {"listed_whole", false}};
  return true;
}

// The saved originals in TOLMBack, for a record that cannot be read.
static void tell_saved_originals(Status& status) {
  if (tell_undo_folder_link(status))
    return;
  std::vector<std::string> files;
  bool whole = files_in_undo_folder(files);
  // A name begins with the folder of its run: "2\data\x.PRO" gives "2". One without a backslash is
  // taken whole, since find then returns npos.
  std::set<std::string> runs;
  for (const std::string& file : files)
    runs.insert(file.substr(0, file.find('\\')));
  std::vector<std::string> folders(runs.begin(), runs.end());
  // The set orders its texts as "10", "2", "9"; putting shorter names first gives the order of the
  // numbers, "2", "9", "10".
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) {
              return a.size() != b.size() ? a.size() < b.size() : a < b;
            });
  std::string line = "Saved originals: ";
  Json where = Json::array();
  if (files.empty()) {
    line += "none in " + std::string(kUndoFolder);
  } else {
    line += std::to_string(files.size()) + " file(s) in ";
    for (std::size_t i = 0; i < folders.size(); ++i) {
      std::string folder = std::string(kUndoFolder) + "\\" + folders[i];
      // Three folders are joined as "A, B and C": the first gets nothing before it, the last " and
      // ", those between a comma.
      line += (i == 0 ? "" : i + 1 == folders.size() ? " and " : ", ") + folder;
      Json one = Json::object();
      put_name(one, "folder", folder);
      where.push_back(one);
    }
  }
  // An incomplete listing is said even when no file was found, because "none" is then not certain.
  line += whole ? "; the uninstall leaves them there."
                : " (" + std::string(kUndoFolder) +
                      " could not be listed whole); the uninstall leaves "
                      "them there.";
  status.lines.push_back(line);
  status.json["record"]["saved_originals"] = {
      {"count", files.size()}, {"folders", where}, {"listed_whole", whole}};
}

// How many files of the record hold what, by FileClass.
constexpr std::size_t kClasses = 9;
using ClassCounts = std::array<std::size_t, kClasses>;

// The value of each FileClass is its index here, so the enumerators must run from 0 to kClasses -
// 1 without a gap. A tenth class without a larger kClasses would write past the array.
static ClassCounts count_classes(const UndoPlan& plan) {
  ClassCounts counts = {};
  for (const FilePlan& file : plan.files)
    ++counts[static_cast<std::size_t>(classify_file(file))];
  return counts;
}

// The files counted as installed: all that hold anything but their
// originals, as the uninstall finds them (one back to its original, or
// never copied, is no longer the install's).
static std::size_t installed_files(const ClassCounts& counts) {
  // Counted by exclusion, so a new class counts as installed unless it is named below. With 5 as
  // installed, 2 changed since and 3 back to their originals the result is 7.
  std::size_t installed = 0;
  for (std::size_t i = 0; i < kClasses; ++i) {
    auto file_class = static_cast<FileClass>(i);
    if (file_class != FileClass::not_copied &&
        file_class != FileClass::damaged_line &&
        file_class != FileClass::back_to_original)
      installed += counts[i];
  }
  return installed;
}

// What the game holds of the installer's own writes beside the files.
struct GameHolds {
  // True only when every byte of the patch is in the executable.
  bool patch = false;
  bool entry = false;  // the entry, where sfall reads it
};

// `holds`: nothing else of the install is in the game; then a run whose
// files went back to their originals was undone, but for what is left.
static void tell_run(Status& status,
                     const ClassCounts& counts,
                     const GameHolds& holds) {
  RunRecord last;
  if (!read_last_run(last)) {
    status.lines.push_back(
        "Installed: nothing of TOLM is recorded in this folder.");
    // "run" in the JSON stays the null that tell_record put there.
    return;
  }
  auto count = [&](FileClass file_class) {
    return counts[static_cast<std::size_t>(file_class)];
  };
  // At least one file must have gone back to its original, so a run that wrote no files is not
  // called undone. Files changed since do not prevent it: 12 back and 2 changed gives undone, and
  // the line below then says "but for 2 file(s)".
  bool undone = count(FileClass::back_to_original) > 0 &&
                count(FileClass::as_installed) == 0 &&
                count(FileClass::cut_short) == 0 && !holds.patch &&
                !holds.entry;
  long number = 0;
  const char* end = last.run.data() + last.run.size();
  // The whole text has to be a number: "12" gives 12, but "12a" stops at the letter and makes
  // "number" null in the JSON. The printed line shows the text as recorded either way.
  auto [stop, error] = std::from_chars(last.run.data(), end, number);
  bool numbered = error == std::errc() && stop == end;
  Json run = {{"number", numbered ? Json(number) : Json()},
              {"when", last.when},
              {"answers", last.answers},
              {"choices", nullptr},
              {"undone", undone}};
  std::string line;
  if (undone) {
    std::size_t left = installed_files(counts);
    line = "Installed: undone";
    if (left > 0)
      line += " but for " + std::to_string(left) + " file(s) left as they are";
    line += " (run " + last.run;
    if (!last.when.empty())
      line += ", " + last.when;
    line += ")";
  } else {
    line = "Installed: by run " + last.run;
    if (!last.when.empty())
      line += ", " + last.when;
  }
  line += tell_run_choices(last.answers, last.answers_kept);
  Choices choices;
  // Letters that were not kept cannot be told, so they are not parsed, and "choices" stays null.
  if (!last.answers_kept) {
    run["told"] = "not_recorded";
  } else {
    // `choices` is used only when the letters tell one whole set; in the other cases "choices"
    // stays null and "told" gives the reason.
    switch (tell_letters(last.answers, choices)) {
      case RunTold::whole:
        run["told"] = "choices";
        run["choices"] = Json(choices);
        break;
      case RunTold::unfinished:
        run["told"] = "unfinished";
        break;
      case RunTold::passes:
        run["told"] = "passes";
        break;
      case RunTold::nothing:
        run["told"] = "nothing";
        break;
      case RunTold::unreadable:
        run["told"] = "unreadable";
        break;
    }
  }
  status.lines.push_back(line);
  status.json["run"] = run;
}

static void tell_files(Status& status,
                       const UndoPlan& plan,
                       const ClassCounts& counts) {
  Json each = Json::array();
  for (const FilePlan& file : plan.files) {
    // Plain output has no use for this list, and leaving at once spares classifying, and so
    // reading, the files a second time after count_classes.
    if (!status.each_file)
      break;
    Json one = Json::object();
    put_name(one, "path", file.path);
    one["class"] = std::string(file_class_name(classify_file(file)));
    each.push_back(one);
  }
  auto count = [&](FileClass file_class) {
    return counts[static_cast<std::size_t>(file_class)];
  };
  std::size_t installed = installed_files(counts);
  Json json_counts = Json::object();
  // Every class goes in, those at zero included. The "installed" added after the loop is a sum
  // over some of them, not a class of its own, so adding up all the entries would count files
  // twice.
  for (std::size_t i = 0; i < kClasses; ++i)
    json_counts[std::string(file_class_name(static_cast<FileClass>(i)))] =
        counts[i];
  json_counts["installed"] = installed;
  std::string line =
      "Files: " + std::to_string(installed) + " installed; " +
      std::to_string(count(FileClass::as_installed)) + " as installed, " +
      std::to_string(count(FileClass::back_to_original)) +
      " back to their originals, " +
      std::to_string(count(FileClass::changed_since)) + " changed since";
  struct Extra {
    FileClass file_class;
    const char* words;
  };
  const Extra extras[] = {
      {FileClass::cut_short, " cut short by a run that was stopped"},
      {FileClass::original_missing,
       " whose original is missing from "
       "TOLMBack"},
      {FileClass::original_changed,
       " whose original in TOLMBack is not as "
       "it was saved"},
      {FileClass::cannot_read, " that cannot be read"},
  };
  // These classes are part of the installed number and follow after commas; the two after the loop
  // are not and follow after semicolons. With 10 as installed, 1 cut short and 3 not copied the
  // line begins "Files: 11 installed; 10 as installed" and ends in "; 3 not copied."
  for (const Extra& extra : extras) {
    if (count(extra.file_class) > 0)
      line += ", " + std::to_string(count(extra.file_class)) + extra.words;
  }
  if (count(FileClass::not_copied) > 0)
    line += "; " + std::to_string(count(FileClass::not_copied)) + " not copied";
  if (count(FileClass::damaged_line) > 0)
    line += "; " + std::to_string(count(FileClass::damaged_line)) +
            " named only by damaged lines of the record";
  status.lines.push_back(line + ".");
  status.json["files"] = {{"counts", json_counts}, {"each", each}};
  if (plan.unnamed > 0)
    status.lines.push_back(
        "TOLMBack: " + std::to_string(plan.unnamed) +
        " file(s) that no line of the record names; the uninstall keeps "
        "them.");
}

// The record's verdict and what it tells; false when it cannot be read.
static void tell_record(Status& status, const GameHolds& holds) {
  // This reference is used after "run" and "files" are added to the same object. That holds
  // because nlohmann's default object is a std::map, whose elements stay in place when others are
  // inserted.
  Json& record = status.json["record"];
  // A record damaged in part is damaged: "partly_damaged" stays in the
  // format, always false.
  record = {{"state", "none"},
            {"damage", nullptr},
            {"partly_damaged", false},
            {"saved_originals", nullptr}};
  // Set to null first, so that both keys are present whatever the reading turns out to be.
  status.json["run"] = nullptr;
  status.json["files"] = nullptr;
  UndoPlan plan;
  std::string damage;
  // TOLMBack as the uninstall reads it: what it would call damage is
  // damage here too.
  RecordReading reading = read_undo_plan(plan, damage);
  std::string verdict;
  switch (reading) {
    case RecordReading::readable: {
      record["state"] = "readable";
      ClassCounts counts = count_classes(plan);
      tell_run(status, counts, holds);
      tell_files(status, plan, counts);
      return;
    }
    case RecordReading::empty:
      status.lines.push_back(
          "Installed: nothing of TOLM is recorded in this folder.");
      // "state" stays "none" and the exit status stays as it was: an empty record is an answer,
      // not a failure.
      return;
    case RecordReading::unreadable:
      record["state"] = "unreadable";
      verdict =
          "Installed: the undo record (TOLMBack\\record) cannot be "
          "read, so what is installed here cannot be told.";
      break;
    case RecordReading::unknown_version:
      record["state"] = "newer";
      verdict =
          "Installed: the undo record (TOLMBack\\record) was written "
          "by a newer installer, so this one cannot tell what is "
          "installed here.";
      break;
    case RecordReading::damaged:
      record["state"] = "damaged";
      if (!damage.empty())
        put_name(record, "damage", damage);
      while (!damage.empty() && damage.back() == '.')
        damage.pop_back();
      verdict =
          "Installed: the undo record (TOLMBack\\record) is damaged, "
          "so what is installed here cannot be told" +
          (damage.empty() ? std::string() : " (" + damage + ")") + ".";
      break;
  }
  // Reached only by the three readings that set a verdict; the other two have returned.
  status.exit_status = kExitRecordUnusable;
  status.lines.push_back(verdict);
  tell_saved_originals(status);
  status.lines.push_back(
      "Files: what the installs wrote cannot be told without the record.");
}

// Fallout2.exe: here, and holding the patch's bytes.
struct ExeFacts {
  bool here = false;
  bool patched = false;
};

static ExeFacts read_exe() {
  ExeFacts facts;
  fs::path exe = game_path(kGameExe);
  facts.here = kind_through_links(exe) == EntryKind::file;
  // Starts from whether the file is here, and each byte of the patch can only turn it false. With
  // no file, or once one byte differs, the && in the loop keeps further reads from happening; a
  // byte that cannot be read counts as not patched, and so does a patch that is there only in
  // part.
  facts.patched = facts.here;
  for (const auto& [offset, value] : attack_cost_patch()) {
    char now = 0;
    facts.patched =
        facts.patched && read_at(exe, offset, &now, 1) && now == value;
  }
  return facts;
}

static void tell_exe(Status& status, const ExeFacts& facts) {
  if (!facts.here) {
    status.lines.push_back("Fallout2.exe: not here.");
    status.json["patch"] = "no_exe";
    return;
  }
  bool patched = facts.patched;
  status.lines.push_back(patched
                             ? "Fallout2.exe: holds the attack cost patch."
                             : "Fallout2.exe: does not hold the attack cost "
                               "patch.");
  status.json["patch"] = patched ? "holds" : "does_not_hold";
}

// What ddraw.ini holds of the installer's: its marked entry under [Main],
// where sfall reads it, or else one marked elsewhere, which sfall does not
// read (under another section, or above every section).
struct IniFacts {
  // One of "none", "no_file", "folder", "outside_main", "dravek" and "megamod"; "none" remains
  // when the file was read and held no marked entry.
  std::string state = "none";  // as the JSON names it
  std::string line;            // the entry line
  bool read = false;           // under [Main]
  std::string section;         // the section line above it; "": none
};

// Blanks and tabs around a line do not change what it says to sfall, nor
// the letter case of a section's name.
static std::string_view trimmed(std::string_view line) {
  std::size_t first = line.find_first_not_of(" \t");
  // A line of nothing but blanks has to leave here, since substr throws for a start past the end.
  // Otherwise the last search is sure to find something: two spaces, "[Main]" and a tab give first
  // 2, last 7 and a length of 6.
  if (first == std::string_view::npos)
    return {};
  std::size_t last = line.find_last_not_of(" \t");
  return line.substr(first, last - first + 1);
}

// Looser than the install's rewrite, which puts its block only below a line that is exactly
// "[Main]".
static bool is_main_section(std::string_view section) {
  return fold_case(section) == fold_case("[Main]");
}

// Goes through the lines once, remembering the section it is in and whether the line before was
// the marker. Of several marked entries under [Main] the last is kept, and one found elsewhere is
// reported only when [Main] has none.
static IniFacts read_ini() {
  IniFacts facts;
  fs::path ini = game_path(kIniPath);
  EntryKind kind = entry_kind(ini);
  // Links are followed, so a link to a folder is reported as a folder too.
  EntryKind behind = kind == EntryKind::link ? kind_through_links(ini) : kind;
  if (behind == EntryKind::folder) {
    facts.state = "folder";
    return facts;
  }
  std::string bytes;
  if (behind != EntryKind::file || !read_contents(ini, bytes)) {
    facts.state = "no_file";
    return facts;
  }
  std::istringstream in(std::move(bytes));
  std::string line, section, outside, outside_section;
  bool after_marker = false;
  while (std::getline(in, line)) {
    // std::getline takes off only the line feed; the carriage return of a CRLF file would make the
    // exact comparisons below fail.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    std::string_view text = trimmed(line);
    if (!text.empty() && text.front() == '[') {
      section = std::string(text);
      // The continue passes by the assignment at the end of the loop, so the marker is forgotten
      // here. Otherwise an entry after a marker and a section line would be taken for a marked
      // one.
      after_marker = false;
      continue;
    }
    // Compared untrimmed, in the form the installer writes: an entry without the marker directly
    // above it, or with blanks around it, is not counted as the installer's.
    if (after_marker && (line == kDravekCrcLine || line == kMegamodCrcLine)) {
      if (is_main_section(section)) {
        facts.line = line;
        facts.read = true;
        facts.section = section;
      } else {
        outside = line;
        outside_section = section;
      }
    }
    after_marker = line == kSfallMarkerLine;
  }
  if (!facts.read && !outside.empty()) {
    facts.line = outside;
    facts.section = outside_section;
    facts.state = "outside_main";
  } else if (facts.read) {
    // An entry gets this far only if it equals one of the two known lines, so what is not Dravek's
    // is the Megamod's.
    facts.state = facts.line == kDravekCrcLine ? "dravek" : "megamod";
  }
  return facts;
}

static void tell_ini(Status& status, const IniFacts& facts) {
  Json& json = status.json["entry"];
  json = {{"state", facts.state},
          {"line", facts.line.empty() ? Json() : Json(facts.line)},
          {"section", Json()}};
  if (!facts.section.empty())
    put_name(json, "section", facts.section);
  // Without an entry this would name the Megamod, but only the last two branches below use it, and
  // both have an entry line.
  std::string whose = facts.line == kDravekCrcLine ? "Dravek's executable"
                                                   : "the Megamod's executable";
  if (facts.state == "folder") {
    status.lines.push_back(
        "ddraw.ini: a folder of that name is here, no file, so it holds no "
        "entry.");
  } else if (facts.state == "no_file") {
    status.lines.push_back("ddraw.ini: not here.");
  } else if (facts.state == "none") {
    status.lines.push_back("ddraw.ini: holds no entry of TOLM.");
  } else if (facts.read) {
    status.lines.push_back("ddraw.ini: holds the entry for " + whose + " (" +
                           facts.line + ").");
  } else {
    std::string where = facts.section.empty() ? "above every section"
                                              : "under " + facts.section;
    status.lines.push_back("ddraw.ini: the entry for " + whose + " (" +
                           facts.line + ") is " + where +
                           ", where sfall does not read it.");
  }
}

static void tell_prefixes(Status& status) {
  std::error_code ec;
  // The error_code forms give an empty path instead of an exception when the working directory
  // cannot be had.
  std::vector<PrefixCheck> checks =
      check_prefixes(fs::absolute(fs::current_path(ec), ec));
  Json all = Json::array();
  for (const PrefixCheck& check : checks) {
    for (std::string& line : prefix_check_lines(check))
      status.lines.push_back(std::move(line));
    // Such a check has its lines printed but gets no entry in the JSON's "prefixes".
    if (check.kind == "none")
      continue;
    Json one = {{"kind", check.kind}, {"path", nullptr}};
    if (!check.path.empty())
      put_name(one, "path", check.path);
    one["steam_app"] =
        check.steam_app.empty() ? Json(nullptr) : Json(check.steam_app);
    one["there"] = !check.missing;
    one["registry_read"] = check.registry_read;
    // The verdict means something only for a prefix that is there and whose registry was read.
    // Otherwise "loads_sfall" is null, which is not the same as false: it says that the answer is
    // not known.
    bool told = !check.missing && check.registry_read;
    one["loads_sfall"] = told ? Json(check.verdict.loads_native) : Json();
    one["decided_by"] = told && check.verdict.set
                            ? Json{{"key", override_key(check.verdict)},
                                   {"name", override_name(check.verdict)},
                                   {"value", check.verdict.value}}
                            : Json();
    one["fix"] = nullptr;
    if (told && !check.verdict.loads_native)
      put_name(one, "fix", check.fix);
    all.push_back(one);
  }
  status.json["prefixes"] = all;
  // Three answers: null when no check was made, false when the first check is of kind "none", true
  // otherwise.
  status.json["prefix_found"] =
      checks.empty() ? Json() : Json(checks.front().kind != "none");
}

int run_status(bool json) {
  // The status only reads: each folder is listed once.
  HeldListings listings;
  Status status;
  status.each_file = json;
  status.json["format"] = kJsonFormat;
  // Either the executable or TOLMBack is enough to go on, so a folder that has lost its
  // Fallout2.exe still gets a report, with "no_exe" for the patch.
  bool game = kind_through_links(game_path(kGameExe)) == EntryKind::file;
  bool undo = kind_through_links(game_path(std::string(kUndoFolder))) ==
              EntryKind::folder;
  status.json["game_folder"] = game || undo;
  if (!game && !undo) {
    status.exit_status = kExitNotStarted;
    status.lines = {std::string(kExtractLines[0]),
                    std::string(kExtractLines[1])};
    // In JSON mode this prints its own error object and returns, so nothing collected in
    // status.json goes out. Plain mode goes on to the common end, which says the two lines and
    // returns kExitNotStarted.
    if (json)
      return print_json_error(JsonError::not_here,
                              status.lines[0] + "\n" + status.lines[1]);
  } else {
    // Both are read before tell_record, which needs them to decide whether the last run was
    // undone, but they are told after it to keep the order of the lines.
    ExeFacts exe = read_exe();
    IniFacts ini = read_ini();
    tell_record(status, {exe.patched, ini.read});
    tell_exe(status, exe);
    tell_ini(status, ini);
    bool sfall = kind_through_links(game_path("ddraw.dll")) == EntryKind::file;
    status.lines.push_back(
        sfall ? "sfall: here (ddraw.dll beside the game)."
              : "sfall: not here (no ddraw.dll beside the game), so the "
                "patch's ddraw.ini entry is read by nothing.");
    status.json["sfall"] = sfall;
    tell_prefixes(status);
    // The entry itself is looked at, so a link of that name is not reported as the log.
    bool log = entry_kind(game_path(kSupportLogPath)) == EntryKind::file;
    if (log)
      status.lines.push_back(
          "Log for support: " + std::string(kSupportLogPath) + ".");
    status.json["log"] = log ? Json(kSupportLogPath) : Json();
  }
  status.json["exit_status"] = status.exit_status;
  if (json) {
    Json lines = Json::array();
    for (const std::string& line : status.lines)
      lines.push_back(utf8_replaced(line));
    status.json["lines"] = lines;
    // Some texts, such as the run's answers, go into the JSON without put_name. With the replace
    // handler a byte in them that is not valid UTF-8 becomes a replacement character, where the
    // default handler would throw and nothing would be printed.
    say(status.json.dump(2, ' ', false, Json::error_handler_t::replace));
  } else {
    // Plain lines are handed on with their names' own bytes, without the replacement made for the
    // JSON.
    for (const std::string& line : status.lines)
      say(line);
  }
  flush_console();
  return status.exit_status;
}
