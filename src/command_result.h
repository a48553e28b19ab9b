#ifndef TOLM_COMMAND_RESULT_H_
#define TOLM_COMMAND_RESULT_H_

#include <cstdint>
#include <string>
#include <unordered_map>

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

#endif  // TOLM_COMMAND_RESULT_H_
