#include "undo_plan.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "commands.h"
#include "file_ops.h"
#include "fingerprint.h"
#include "game_lock.h"
#include "paths.h"
#include "record_format.h"
#include "sfall_ini.h"
#include "undo_record.h"

namespace fs = std::filesystem;

static constexpr std::string_view kIniPath = "ddraw.ini";

fs::path ini_file() {
  fs::path ini = game_path(kIniPath);
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(ini, ec))) {
    fs::path target = fs::canonical(ini, ec);
    if (!ec)
      return target;
  }
  return ini;
}

// How many of the installer's lines would come out of ddraw.ini.
static int installer_lines_in(const fs::path& ini) {
  std::ifstream in(ini, std::ios::binary);
  if (!in.is_open())
    return 0;
  std::ostringstream none;
  none.setstate(std::ios::badbit);
  return strip_sfall_lines(in, none);
}

bool is_ini_path(const std::string& path) {
  return path_key(path) == path_key(kIniPath);
}

// Why an original in TOLMBack cannot be put back, or empty when it can.
static std::string_view saved_original_problem(const FileRecord& record) {
  fs::path saved = saved_original_path(record.before_run, record.path);
  std::error_code ec;
  if (record.before == Before::link) {
    if (!fs::is_symlink(fs::symlink_status(saved, ec)))
      return kOriginalMissing;
    return fs::read_symlink(saved, ec).string() == record.before_link
               ? std::string_view()
               : kOriginalDamaged;
  }
  std::uint64_t print = 0;
  if (!fs::is_regular_file(fs::symlink_status(saved, ec)))
    return kOriginalMissing;
  return fingerprint_file(saved, print) && print == record.before_print
             ? std::string_view()
             : kOriginalDamaged;
}

// What is done with one file, on the record's evidence alone.
static void plan_file(FilePlan& plan) {
  const FileRecord& record = plan.record;
  bool is_ini = is_ini_path(plan.path);
  fs::path file = is_ini ? ini_file() : game_path(plan.path);
  std::error_code ec;
  if (!record.known) {
    // Only lines that cannot say what was there before name it.
    bool there = fs::exists(fs::symlink_status(file, ec));
    plan.act = there ? Act::left : Act::none;
    plan.why = kLineDamaged;
    return;
  }
  Contents now = is_ini || !kCopiesReplaceLinks ? contents_of(file)
                                                : link_or_contents_of(file);
  if (holds_original(record, now)) {
    // Windows' XCOPY takes a target's read-only mark off before it writes
    // into it, so a copy killed in between leaves the original's bytes
    // without the mark: the saved original, proven by its fingerprint,
    // brings it back.
    bool mark_lost =
        !is_ini && record.before == Before::saved && !is_read_only(file) &&
        is_read_only(saved_original_path(record.before_run, plan.path)) &&
        saved_original_problem(record).empty();
    plan.act = mark_lost ? Act::restore : Act::none;
  } else if (holds_installers(record, now) || is_cut_write(record, now, file)) {
    plan.act = record.before == Before::absent ? Act::remove : Act::restore;
  } else if (is_ini && now.file && installer_lines_in(file) > 0) {
    plan.act = Act::strip;
  } else {
    plan.act = Act::left;
    bool source_gone =
        !record.source.empty() &&
        !fs::exists(fs::symlink_status(game_path(record.source), ec));
    plan.why = record.unfinished && now.file && source_gone ? kCutUnproven
                                                            : kChangedSince;
  }
  if (is_ini && plan.act != Act::none && plan.act != Act::left && !now.absent &&
      is_read_only(file)) {
    plan.act = Act::left;
    plan.why = kReadOnly;
  }
  if (plan.act == Act::restore) {
    std::string_view problem = saved_original_problem(record);
    if (!problem.empty()) {
      plan.act = Act::left;
      plan.why = problem;
    }
  }
}

static void plan_exe(ExePlan& plan) {
  plan.record = read_exe_record();
  plan.known = plan.record.known;
  if (!plan.known)
    return;
  fs::path exe = game_path("Fallout2.exe");
  std::error_code ec;
  if (!fs::is_regular_file(exe, ec)) {
    plan.missing = true;
    return;
  }
  std::uint64_t print = 0;
  if (fingerprint_file(exe, print) && print == plan.record.print) {
    // Its bytes are the original's, but a run that wrote them back may
    // have been stopped before it set the time (killed, a failed sync or
    // time change), as may the patch's own rollback: the time comes back.
    std::int64_t time_ns = 0;
    bool time_back = !plan.record.has_time || (file_time(exe, time_ns) &&
                                               time_ns == plan.record.time_ns);
    plan.act = time_back ? Act::none : Act::restore;
  } else if (fingerprint_file_with(exe, plan.record.bytes, print) &&
             print == plan.record.print) {
    // What the patch left, whole or in part.
    plan.act = is_read_only(exe) ? Act::left : Act::restore;
    plan.why = kReadOnly;
  } else {
    plan.act = Act::left;
    plan.why = kReplacedSince;
  }
}

// How the record reads, with the length the lock kept: a record shorter
// than that was cut off.
static RecordScan scan_record(bool& cut) {
  RecordScan scan = read_record([](const RecordEntry&) {});
  std::string note = read_lock_note();
  std::uint64_t kept = std::strtoull(note.c_str(), nullptr, 10);
  cut = scan.size < kept;
  return scan;
}

// The files in TOLMBack that no sound line names as a saved original.
static std::size_t count_unnamed_originals() {
  std::unordered_set<std::string> named;
  read_record([&](const RecordEntry& entry) {
    if (entry.kind == LineKind::write &&
        (entry.before == Before::saved || entry.before == Before::link))
      named.insert(path_key(entry.run + "\\" + entry.path));
  });
  std::size_t unnamed = 0;
  for (const std::string& file : files_in_undo_folder())
    unnamed += named.count(path_key(file)) == 0;
  return unnamed;
}

static UndoPlan make_plan() {
  UndoPlan plan;
  std::unordered_map<std::string, FileRecord> records;
  read_file_records(records);
  for (auto& [key, record] : records) {
    FilePlan file;
    file.path = record.path;
    file.record = std::move(record);
    plan_file(file);
    if (key == path_key(kIniPath)) {
      plan.ini = std::move(file);
      plan.has_ini = true;
    } else {
      plan.files.push_back(std::move(file));
    }
  }
  std::sort(
      plan.files.begin(), plan.files.end(),
      [](const FilePlan& a, const FilePlan& b) { return a.path < b.path; });
  plan_exe(plan.exe);
  plan.unnamed = count_unnamed_originals();
  return plan;
}

RecordReading read_undo_plan(UndoPlan& plan) {
  bool cut = false;
  RecordScan scan = scan_record(cut);
  if (scan.unknown_version)
    return RecordReading::unknown_version;
  if (scan.valid_lines == 0) {
    return cut || scan.damaged_lines > 0 || !files_in_undo_folder().empty()
               ? RecordReading::damaged
               : RecordReading::empty;
  }
  plan = make_plan();
  plan.record_damaged = cut || scan.damaged_lines > 0;
  return RecordReading::readable;
}
