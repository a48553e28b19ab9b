#include "support_log.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "console.h"
#include "paths.h"
#include "undo_record.h"

static std::string log_text;
static bool logging = false;

// The command lines are logged until the log of this run holds this much
// (the dialogue's lines stop at half of it): a run of endless restarts
// keeps its start, bounded.
static constexpr std::size_t kLoggedAtMost = 512 * 1024;
static constexpr std::string_view kCutLine =
    "[log] The rest of this run's commands are left out.\n";
static bool cut = false;

void start_support_log(std::string_view what) {
  std::time_t now = std::time(nullptr);
  const std::tm* parts = std::gmtime(&now);
  char when[32] = "";
  if (parts != nullptr)
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", parts);
  log_text =
      "=== TOLM " TOLM_VERSION " " + std::string(what) + ", " + when + " ===\n";
  logging = true;
  cut = false;
  copy_console_to(&log_text);
}

void log_command(std::string_view line, const CommandResult& result) {
  if (!logging || cut)
    return;
  if (log_text.size() >= kLoggedAtMost) {
    log_text += kCutLine;
    cut = true;
    return;
  }
  log_text += "[command] " + std::string(line) + " -> ";
  if (!result.failure.empty())
    log_text += "failed: " + result.failure;
  else if (result.ran)
    log_text += "done";
  else
    log_text += "did not run, passed over";
  if (result.ran)
    log_text += " (exit code " + std::to_string(result.exit_code) + ")";
  log_text += "\n";
}

void write_support_log() {
  if (!logging)
    return;
  copy_console_to(nullptr);
  logging = false;
  std::error_code ec;
  if (!std::filesystem::is_directory(game_path(std::string(kUndoFolder)), ec))
    return;
  std::ofstream out(game_path(kSupportLogPath),
                    std::ios::binary | std::ios::app);
  out << log_text << "\n";
}
