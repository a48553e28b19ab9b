#include "support_log.h"

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "console.h"
#include "file_look.h"
#include "file_read.h"
#include "file_remove.h"
#include "file_write.h"
#include "paths.h"
#include "undo_record.h"
#include "utc_time.h"

static std::string log_text;
// How much of log_text is in the file already.
static std::size_t log_written = 0;
static bool logging = false;
// An install writes as it goes; the uninstall at its end only.
static bool as_it_goes = false;
// The file was made to fit this run (older runs dropped) already.
static bool log_trimmed = false;

// The command lines are logged until the log of this run holds this much
// (the dialogue's lines stop at half of it): a run of endless restarts
// keeps its start, bounded.
static constexpr std::size_t kLoggedAtMost = 512 * 1024;
// What a run adds at most: its lines, the cut line and its end line.
static constexpr std::size_t kRunAtMost = kLoggedAtMost + 1024;
static constexpr std::string_view kCutLine =
    "[log] The rest of this run's commands are left out.\n";
static constexpr std::string_view kRunStart = "=== TOLM ";
static constexpr std::string_view kDroppedStart = "[log] ";
static constexpr std::string_view kDroppedEnd =
    " older run(s) were dropped to keep this log small.\n";
static bool cut = false;
// The file could not be written: said once, and not tried again in this
// run (how much of a failed append reached the file is not known).
static bool log_unwritable = false;
static constexpr std::string_view kUnwritableLine =
    "The log for support (TOLMBack\\log.txt) cannot be written; the run goes "
    "on without it.";

// The number of runs dropped before, from the log's top line; 0 if none.
static std::size_t dropped_before(std::string_view log) {
  if (log.substr(0, kDroppedStart.size()) != kDroppedStart)
    return 0;
  std::string_view rest = log.substr(kDroppedStart.size());
  std::size_t count = 0;
  auto [end, error] =
      std::from_chars(rest.data(), rest.data() + rest.size(), count);
  if (error != std::errc() ||
      std::string_view(end, kDroppedEnd.size()) != kDroppedEnd)
    return 0;
  return count;
}

std::string trimmed_support_log(std::string_view old, std::size_t room) {
  if (old.size() + room <= kSupportLogAtMost)
    return std::string(old);
  std::size_t dropped = dropped_before(old);
  // Where each run begins: at a line that starts with kRunStart.
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < old.size();) {
    if (old.substr(at, kRunStart.size()) == kRunStart)
      starts.push_back(at);
    std::size_t end = old.find('\n', at);
    at = end == std::string_view::npos ? old.size() : end + 1;
  }
  std::size_t budget =
      kSupportLogAtMost > room + 128 ? kSupportLogAtMost - room - 128 : 0;
  // The newest runs that fit; what comes before the first run (the top
  // line) is no run.
  std::size_t keep_from = old.size();
  std::size_t kept_runs = 0;
  for (std::size_t i = starts.size(); i-- > 0;) {
    if (old.size() - starts[i] > budget)
      break;
    keep_from = starts[i];
    ++kept_runs;
  }
  dropped += starts.size() - kept_runs;
  return std::string(kDroppedStart) + std::to_string(dropped) +
         std::string(kDroppedEnd) + std::string(old.substr(keep_from));
}

// Says, once, that the log cannot be written, beside the dialogue: its
// own lines stay as they are, the log's copy of them included.
static void say_unwritable() {
  log_unwritable = true;
  flush_console();
  say_aside(kUnwritableLine);
}

// Appends what the file lacks of this run's log; older runs are dropped
// first where the run might not fit beside them.
static void append_unwritten() {
  if (log_written >= log_text.size() || log_unwritable)
    return;
  std::filesystem::path folder = game_path(std::string(kUndoFolder));
  if (entry_kind(folder) != EntryKind::folder)
    return;
  std::filesystem::path file = game_path(kSupportLogPath);
  if (!log_trimmed) {
    log_trimmed = true;
    std::string old;
    EntryKind kind = entry_kind(file);
    if (kind == EntryKind::file && read_whole_file(file, old)) {
      std::string kept = trimmed_support_log(old, kRunAtMost);
      if (kept.size() != old.size() &&
          (!remove_file(file) || !append_file(file, kept))) {
        say_unwritable();
        return;
      }
    } else if (kind != EntryKind::absent) {
      say_unwritable();
      return;
    }
  }
  if (append_file(file, std::string_view(log_text).substr(log_written)))
    log_written = log_text.size();
  else
    say_unwritable();
}

// The end of an install that did not write its log itself: what is left,
// when this run held the lock of TOLMBack.
static void finish_at_exit() {
  if (logging && as_it_goes && undo_record_state() == RecordOpen::opened)
    write_support_log();
}

void start_support_log(std::string_view what) {
  log_text = std::string(kRunStart) + TOLM_VERSION " " + std::string(what) +
             ", " + utc_now() + " ===\n";
  log_written = 0;
  logging = true;
  log_trimmed = false;
  log_unwritable = false;
  as_it_goes = what == "install";
  cut = false;
  copy_console_to(&log_text);
  static bool registered = false;
  if (!registered && as_it_goes) {
    registered = true;
    std::atexit(finish_at_exit);
  }
}

void log_before_command() {
  // Only while this install holds TOLMBack's lock, as after a command.
  if (logging && as_it_goes && undo_record_state() == RecordOpen::opened)
    append_unwritten();
}

void log_command(std::string_view line, const CommandResult& result) {
  if (!logging)
    return;
  if (!cut) {
    std::string entry = "[command] " + std::string(line) + " -> ";
    if (!result.failure.empty())
      entry += "failed: " + result.failure;
    else if (result.ran)
      entry += "done";
    else
      entry += "did not run, passed over";
    if (result.ran)
      entry += " (exit code " + std::to_string(result.exit_code) + ")";
    entry += "\n";
    if (log_text.size() + entry.size() > kLoggedAtMost) {
      log_text += kCutLine;
      cut = true;
    } else {
      log_text += entry;
    }
  }
  // Only while this install holds TOLMBack's lock: another installer's
  // folder is not written.
  if (as_it_goes && undo_record_state() == RecordOpen::opened)
    append_unwritten();
}

void write_support_log() {
  if (!logging)
    return;
  copy_console_to(nullptr);
  logging = false;
  int failures = step_failures();
  std::string end = failures == 0
                        ? "=== end of the run: no step failed ===\n"
                        : "=== end of the run: " + std::to_string(failures) +
                              " step(s) failed ===\n";
  // The console's copy may have stopped short of a line's end.
  if (!log_text.empty() && log_text.back() != '\n')
    log_text += "\n";
  log_text += end + "\n";
  append_unwritten();
}
