#include "undo_plan.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "at_once.h"
#include "command_traits.h"
#include "file_look.h"
#include "file_read.h"
#include "file_times.h"
#include "fingerprint.h"
#include "game_files.h"
#include "paths.h"
#include "record_format.h"
#include "sfall_ini.h"
#include "undo_record.h"

namespace fs = std::filesystem;

fs::path ini_file() {
  fs::path ini = game_path(kIniPath);
  fs::path behind = file_behind_links(ini);
  if (behind.empty())
    return ini;
  // A file of the game folder by its path in it, as every other file.
  std::error_code ec;
  fs::path below = behind.is_absolute()
                       ? behind.lexically_relative(fs::current_path(ec))
                       : behind;
  return !ec && !below.empty() && *below.begin() != ".." ? below : behind;
}

// How many of the installer's lines would come out of ddraw.ini.
static int installer_lines_in(const fs::path& ini) {
  std::string bytes;
  if (!read_contents(ini, bytes))
    return 0;
  std::istringstream in(std::move(bytes));
  std::ostringstream none;
  none.setstate(std::ios::badbit);
  return strip_sfall_lines(in, none);
}

bool is_ini_path(const std::string& path) {
  return path_key(path) == path_key(kIniPath);
}

// Why an original in TOLMBack cannot be put back, or Reason::none when it
// can; `unreadable` when it could not be read.
static Reason saved_original_problem(const FileRecord& record,
                                     bool& unreadable) {
  fs::path saved = saved_original_of(record);
  EntryKind kind = entry_kind(saved);
  if (kind == EntryKind::unknown) {
    unreadable = true;
    return Reason::original_missing;
  }
  if (record.before == Before::link) {
    if (kind != EntryKind::link)
      return Reason::original_missing;
    std::string text;
    if (!link_text_of(saved, text))
      unreadable = true;
    return text == record.before_link ? Reason::none : Reason::original_damaged;
  }
  if (kind != EntryKind::file)
    return Reason::original_missing;
  Contents now = contents_of(saved);
  if (!now.file)
    unreadable = true;
  return now.file && now.print == record.before_print
             ? Reason::none
             : Reason::original_damaged;
}

// Where the plan looks for `plan`'s file: empty when its path leads out of
// the game folder.
static void place_file(FilePlan& plan) {
  plan.file = is_ini_path(plan.path) ? ini_file() : game_path(plan.path);
}

// Whether plan_file() is given what `plan`'s file holds, read ahead: not
// for a file that only damaged lines name (never read), nor for ddraw.ini
// (read through its links, on its own).
static bool read_ahead(const FilePlan& plan) {
  return !plan.file.empty() && plan.record.known && !is_ini_path(plan.path);
}

// Reads what each file holds that plan_file() is given (read_ahead()),
// some at the same time as others (the reads only wait on the system); for
// the others, nothing.
static std::vector<Contents> read_files(const std::vector<FilePlan>& plans) {
  std::vector<fs::path> files;
  std::vector<std::size_t> of_plan;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (read_ahead(plans[i])) {
      files.push_back(plans[i].file);
      of_plan.push_back(i);
    }
  }
  std::vector<Contents> now(plans.size());
  at_once(files.size(), [&](std::size_t i) {
    now[of_plan[i]] = kCopiesReplaceLinks ? link_or_contents_of(files[i])
                                          : contents_of(files[i]);
  });
  return now;
}

// What is done with one file (placed by place_file()), on the record's
// evidence alone; `read`, when given, is what the file held when it was
// read for the plan. What could not be read is named in `unreadable`.
static void plan_file(FilePlan& plan,
                      std::vector<std::string>& unreadable,
                      const Contents* read = nullptr) {
  const FileRecord& record = plan.record;
  bool is_ini = is_ini_path(plan.path);
  const fs::path& file = plan.file;
  if (file.empty()) {
    plan.act = Act::left;
    plan.why = Reason::link_out;
    return;
  }
  if (!record.known) {
    // Only lines that cannot say what was there before name it.
    EntryKind kind = entry_kind(file);
    if (kind == EntryKind::unknown)
      unreadable.push_back(plan.path);
    plan.act = kind == EntryKind::absent ? Act::none : Act::left;
    plan.why = Reason::line_damaged;
    return;
  }
  Contents now = read != nullptr                  ? *read
                 : is_ini || !kCopiesReplaceLinks ? contents_of(file)
                                                  : link_or_contents_of(file);
  if (now.unreadable) {
    unreadable.push_back(plan.path);
    plan.act = Act::left;
    plan.why = Reason::cannot_read;
    return;
  }
  bool saved_unreadable = false;
  if (holds_original(record, now)) {
    // Windows' XCOPY takes a target's read-only mark off before it writes
    // into it, so a copy killed in between leaves the original's bytes
    // without the mark: the saved original, proven by its fingerprint,
    // brings it back.
    bool mark_lost =
        !is_ini && record.before == Before::saved && !is_read_only(file) &&
        is_read_only(saved_original_of(record)) &&
        saved_original_problem(record, saved_unreadable) == Reason::none;
    plan.act = mark_lost ? Act::restore : Act::none;
  } else if (holds_installers(record, now) || is_cut_write(record, now, file)) {
    plan.act = record.before == Before::absent ? Act::remove : Act::restore;
  } else if (is_ini && now.file && installer_lines_in(file) > 0) {
    plan.act = Act::strip;
  } else {
    plan.act = Act::left;
    bool source_gone =
        !record.source.empty() &&
        entry_kind(game_path(record.source)) == EntryKind::absent;
    plan.why = record.unfinished && now.file && source_gone
                   ? Reason::cut_unproven
                   : Reason::changed_since;
  }
  if (is_ini && plan.act != Act::none && plan.act != Act::left && !now.absent &&
      is_read_only(file)) {
    plan.act = Act::left;
    plan.why = Reason::read_only;
  }
  if (plan.act == Act::restore) {
    Reason problem = saved_original_problem(record, saved_unreadable);
    if (problem != Reason::none) {
      plan.act = Act::left;
      plan.why = problem;
    }
  }
  if (saved_unreadable)
    unreadable.push_back(saved_original_of(record).string());
}

// What is done with Fallout2.exe; what could not be read is named in
// `unreadable`, and proves nothing either way.
static void plan_exe(ExePlan& plan, std::vector<std::string>& unreadable) {
  plan.record = read_exe_record();
  plan.known = plan.record.known;
  if (!plan.known)
    return;
  fs::path exe = game_path(kGameExe);
  Contents now = contents_of(exe);
  if (!now.file && !now.unreadable) {
    plan.missing = true;
    return;
  }
  // The fingerprint it would have with the original bytes written back.
  std::uint64_t print = 0;
  if (now.unreadable ||
      (now.print != plan.record.print &&
       !fingerprint_file_with(exe, plan.record.bytes, print))) {
    unreadable.push_back(std::string(kGameExe));
    plan.act = Act::left;
    plan.why = Reason::cannot_read;
    return;
  }
  if (now.print == plan.record.print) {
    // Its bytes are the original's, but a run that wrote them back may
    // have been stopped before it set the time (killed, a failed sync or
    // time change), as may the patch's own rollback: the time comes back.
    std::int64_t time_ns = 0;
    bool time_back = !plan.record.has_time || (file_time(exe, time_ns) &&
                                               time_ns == plan.record.time_ns);
    plan.act = time_back ? Act::none : Act::restore;
  } else if (print == plan.record.print) {
    // What the patch left, whole or in part.
    plan.act = is_read_only(exe) ? Act::left : Act::restore;
    plan.why = Reason::read_only;
  } else {
    plan.act = Act::left;
    plan.why = Reason::replaced_since;
  }
}

// The files in TOLMBack that no sound line names as a saved original; false
// when TOLMBack could not be listed whole.
static bool count_unnamed_originals(std::size_t& unnamed) {
  std::unordered_set<std::string> named;
  read_record([&](const RecordEntry& entry) {
    if (entry.kind == LineKind::write &&
        (entry.before == Before::saved || entry.before == Before::link))
      named.insert(
          path_key(std::string(entry.run) + "\\" + std::string(entry.path)));
  });
  std::vector<std::string> files;
  bool listed = files_in_undo_folder(files);
  unnamed = 0;
  for (const std::string& file : files)
    unnamed += named.count(path_key(file)) == 0;
  return listed;
}

static UndoPlan make_plan() {
  UndoPlan plan;
  std::unordered_map<std::string, FileRecord> records;
  read_file_records(records);
  // In the order of their paths; the records are sorted, not the plans.
  std::vector<std::pair<const std::string, FileRecord>*> sorted;
  sorted.reserve(records.size());
  for (auto& entry : records)
    sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
    return a->second.path < b->second.path;
  });
  const std::string ini_key = path_key(kIniPath);
  std::vector<FilePlan> files;
  files.reserve(sorted.size());
  for (auto* entry : sorted) {
    FilePlan& file = files.emplace_back();
    file.path = entry->second.path;
    file.record = std::move(entry->second);
    place_file(file);
  }
  std::vector<Contents> now = read_files(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    FilePlan& file = files[i];
    bool is_ini = path_key(file.path) == ini_key;
    plan_file(file, plan.unreadable, read_ahead(file) ? &now[i] : nullptr);
    if (is_ini) {
      plan.ini = std::move(file);
      plan.has_ini = true;
    } else {
      plan.files.push_back(std::move(file));
    }
  }
  plan_exe(plan.exe, plan.unreadable);
  if (!count_unnamed_originals(plan.unnamed))
    plan.unreadable.push_back(std::string(kUndoFolder));
  return plan;
}

RecordReading read_undo_plan(UndoPlan& plan, std::string& damage) {
  // Only reads until the plan is made: each folder is listed once.
  HeldListings listings;
  RecordReading reading = check_undo_record(damage);
  if (reading == RecordReading::readable)
    plan = make_plan();
  return reading;
}
