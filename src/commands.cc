#include "commands.h"

void run_command(std::string_view line) {
  run_command_line(line);
}
