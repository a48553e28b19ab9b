#ifndef TOLM_SUPPORT_LOG_H_
#define TOLM_SUPPORT_LOG_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "command_result.h"
#include "support_log_name.h"

// A log for support in TOLMBack: each install and uninstall appends what
// it said and asked, the answers, and each command line with its outcome,
// so that a player can attach it to a report. An install appends its lines
// after each command, while it holds TOLMBack's lock, so that a killed run
// leaves what it did, and its last lines and outcome when it ends, also
// when it recorded nothing; an uninstall appends its log at its end, where
// TOLMBack stays to hold it. The log keeps the newest runs within
// kSupportLogAtMost bytes and says at its top how many older ones were
// dropped. When the file cannot be written (read-only, a link, a folder),
// one line on standard error says so, once a run, and the run goes on.

inline constexpr std::size_t kSupportLogAtMost = 1024 * 1024;

// Starts the log of this run: `what` names it ("install", "uninstall").
void start_support_log(std::string_view what);

// Before a command line runs: what the log of this install holds so far
// goes into the file, its start first, so that a run killed during the
// command (its first one too) leaves its log up to there.
void log_before_command();

// One command line and its outcome: whether it ran, its exit code, and the
// installer's line when the checks after it found its work not done.
void log_command(std::string_view line, const CommandResult& result);

// Appends what is left of this run's log to the file, with its outcome,
// when TOLMBack exists. Called by the uninstall where TOLMBack stays, and
// at the end of an install (else its end does it).
void write_support_log();

// The log `old` cut to its newest runs so that `room` bytes more fit
// within kSupportLogAtMost, with the line at its top that counts the runs
// dropped (those dropped before included); `old` itself when it fits.
std::string trimmed_support_log(std::string_view old, std::size_t room);

#endif  // TOLM_SUPPORT_LOG_H_
