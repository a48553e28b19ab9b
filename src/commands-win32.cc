#include "commands.h"

#include <cstdlib>
#include <string>

#include "console.h"

// Windows' XCOPY writes into an existing target.
const bool kCopiesReplaceFiles = false;

void run_command_line(std::string_view line) {
  // The command writes to the same console: our lines come first.
  flush_console();
  std::system(std::string(line).c_str());
}
