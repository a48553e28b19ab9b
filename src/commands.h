#ifndef TOLM_COMMANDS_H_
#define TOLM_COMMANDS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "command_result.h"
#include "command_traits.h"
#include "command_words.h"

// The exit code with which the command processor says that it could not
// start the program a line names: nothing ran.
inline constexpr unsigned long kProgramNotStarted = 9009;

// Hands one fixed command line ("cls", "pause", "XCOPY ...", "RD /S /Q ...",
// "DEL ...") to the command processor and waits until it has finished.
// Paths in the line are relative to the game's folder and use the
// backslash. On Windows the line goes to the system's command processor;
// elsewhere a built-in layer carries out exactly these forms and refuses
// any other with one error line.
// A line that did not run is tried again, three tries in all. After a
// copy, each file it was to write is checked; after a removal, that what
// it removes is gone. A "cls" or "pause" that never ran is passed over.
CommandResult run_command(std::string_view line);

// The end of a step that ran command lines: "Done!" and a blank line when
// each did what it is for; else, in the place of "Done!", the failure line
// of each that did not, then a blank line.
void say_done_unless_failed(const std::vector<CommandResult>& results);
void say_done_unless_failed(const CommandResult& result);
// The same for a step that ends with a blank line alone.
void say_blank_unless_failed(const CommandResult& result);

// What an "RD /S /Q" or "DEL" line of those words removes; empty for any
// other line.
std::string_view removed_by(const std::vector<std::string_view>& words);

// While set, run_command hands each line to `planner` instead of carrying
// it out, and tells it done: the preview plans the install's lines without
// running them.
void set_command_planner(void (*planner)(std::string_view line));

struct CopyPlan;

// True when the platform's XCOPY of a planned line writes the bytes that
// the plan read (plan_copy with `hold`), rather than reading the sources
// itself.
extern const bool kCopiesFromPlan;

// The platform's part of run_command: carries the line out once, nothing
// more, and tells whether it ran and how it ended. With `plan`, the line's
// copy plan: the built-in layer copies what it lists and read.
CommandResult run_command_line(std::string_view line,
                               const CopyPlan* plan = nullptr);

#endif  // TOLM_COMMANDS_H_
