// Carries out each argument as one command line through the installer's
// command layer, in the current folder, as the installer would. Lets the
// tests run the layer in a process of its own, as another user.

#include "commands.h"
#include "console.h"

int main(int argc, char** argv) {
  init_console();
  for (int i = 1; i < argc; ++i)
    run_command(argv[i]);
  flush_console();
  return 0;
}
