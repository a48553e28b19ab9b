#ifndef TOLM_COMMANDS_H_
#define TOLM_COMMANDS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// How one command line went.
struct CommandResult {
  // False when the command never ran: its process could not be started, or
  // the command processor could not start the program the line names.
  bool ran = false;
  // The exit code it ended with, when it ran.
  unsigned long exit_code = 0;
  // What the built-in layer's XCOPY wrote: the fingerprint of each target
  // it copied whole, by its name in the line's destination folder. Empty
  // for the system's XCOPY, whose targets are read after the line.
  std::unordered_map<std::string, std::uint64_t> copied;
  // Set by run_command: empty when the line did what it is for, else the
  // installer's own line that says what was not done.
  std::string failure;
};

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

// The words of a command line, split at blanks and tabs as the command
// processor splits the installer's lines (which quote nothing).
std::vector<std::string_view> command_words(std::string_view line);

// What an "RD /S /Q" or "DEL" line of those words removes; empty for any
// other line.
std::string_view removed_by(const std::vector<std::string_view>& words);

// True when the command layer's XCOPY replaces each target whole (a new
// file put in its place) rather than writing into the existing file, so
// that what was there before stays as it was under another name.
extern const bool kCopiesReplaceFiles;

// True when the command layer's XCOPY puts the new file in the place of a
// target that is a symbolic link, rather than writing through the link.
extern const bool kCopiesReplaceLinks;

// True when a copy of "folder\*.*" copies every file the folder lists, also
// one whose name could not exist on Windows (the system's XCOPY under Wine);
// false when the command layer leaves such files out itself.
extern const bool kCopiesOddNames;

// While set, run_command hands each line to `planner` instead of carrying
// it out, and tells it done: the preview plans the install's lines without
// running them.
void set_command_planner(void (*planner)(std::string_view line));

// The platform's part of run_command: carries the line out once, nothing
// more, and tells whether it ran and how it ended.
CommandResult run_command_line(std::string_view line);

#endif  // TOLM_COMMANDS_H_
