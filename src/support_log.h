#ifndef TOLM_SUPPORT_LOG_H_
#define TOLM_SUPPORT_LOG_H_

#include <string_view>

#include "commands.h"

// A log for support in TOLMBack: each install and uninstall appends what
// it said and asked, the answers, and each command line with its outcome,
// so that a player can attach it to a report. Kept in memory during the
// run and appended at its end, only where TOLMBack is there to hold it.

// The log's name in TOLMBack, and in the game's folder. The uninstall
// counts it as accounted for: it goes with TOLMBack.
inline constexpr std::string_view kSupportLogName = "log.txt";
inline constexpr std::string_view kSupportLogPath = "TOLMBack\\log.txt";

// Starts the log of this run: `what` names it ("install", "uninstall").
void start_support_log(std::string_view what);

// One command line and its outcome: whether it ran, its exit code, and the
// installer's line when the checks after it found its work not done.
void log_command(std::string_view line, const CommandResult& result);

// Appends this run's log to the file, when TOLMBack exists. For an install
// the caller checks first that the run recorded anything.
void write_support_log();

#endif  // TOLM_SUPPORT_LOG_H_
