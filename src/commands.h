#ifndef TOLM_COMMANDS_H_
#define TOLM_COMMANDS_H_

#include <string_view>

// Hands one fixed command line ("cls", "pause", "XCOPY ...", "RD /S /Q ...",
// "DEL ...") to the command processor and waits until it has finished. Its
// outcome is not examined. Paths in the line are relative to the game's
// folder and use the backslash. On Windows the line goes to the system's
// command processor; elsewhere a built-in layer carries out exactly these
// forms and refuses any other with one error line.
void run_command(std::string_view line);

// True when the command layer's XCOPY replaces each target whole (a new
// file put in its place) rather than writing into the existing file, so
// that what was there before stays as it was under another name.
extern const bool kCopiesReplaceFiles;

// While set, run_command hands each line to `planner` instead of carrying
// it out: the preview plans the install's lines without running them.
void set_command_planner(void (*planner)(std::string_view line));

// The platform's part of run_command: carries the line out, nothing more.
void run_command_line(std::string_view line);

#endif  // TOLM_COMMANDS_H_
