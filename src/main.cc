#include "main.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "banner.h"
#include "commands.h"
#include "console.h"
#include "followups.h"
#include "install_state.h"
#include "items.h"
#include "paths.h"
#include "undo_record.h"
#include "uninstall.h"

bool check_start_conditions(int argc, char** /*argv*/) {
  if (argc < 2) {
    say("Please do not run TOLM.EXE directly, run INSTALL.BAT instead!");
    run_command("pause");
    return false;
  }
  // Only a file (or a link to one) is the game; anything else of that name,
  // such as a FIFO that would hold the open up, is not even opened.
  std::filesystem::path exe = game_path("Fallout2.exe");
  std::error_code ec;
  if (std::filesystem::is_regular_file(exe, ec) &&
      std::ifstream(exe, std::ios::binary).is_open()) {
    // The record of what this install changes; one installer at a time.
    if (open_undo_record() != RecordOpen::busy)
      return true;
    say("Another TOLM installer is running in this folder, so this one "
        "stops here.");
    say_blank();
    return false;
  }
  say("Please extract the contents of the TOLM archive");
  say("to the folder where Fallout2.exe is located!");
  say_blank();
  return false;
}

int run_installer(int argc, char** argv) {
  if (argc >= 2 && is_uninstall_argument(argv[1])) {
    run_uninstall();
    flush_console();
    return 0;
  }
  InstallState& state = install_state();
  do {
    state.restart_requested = false;
    run_command("cls");
    show_banner();
    if (!check_start_conditions(argc, argv))
      break;
    if (ask_install_mode() == 's')
      ask_categories();
    run_followups();
  } while (state.restart_requested);
  flush_console();
  return 0;
}

int main(int argc, char** argv) {
  init_console();
  return run_installer(argc, argv);
}
