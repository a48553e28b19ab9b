#include "critters.h"

#include "commands.h"
#include "console.h"
#include "install_state.h"

void update_critters() {
  say("Let's give the NPCs armor to match yours...");
  say_done_unless_failed(run_command(
      "XCOPY critters\\base\\*.* data\\proto\\critters /K /I /Q /R /Y"));
  InstallState& state = install_state();
  switch (ask_choice({"Are you using Dravek's RP/UP (r), ZEB77's Megamod (m) "
                      "or neither(n)? (R/M/N)"},
                     "rmn")) {
    case 'r':
      say("Updating Dravek's critters...");
      say_done_unless_failed(run_command(
          "XCOPY critters\\dravek\\*.* data\\proto\\critters /K /I /Q /R /Y"));
      state.uses_rp = true;
      break;
    case 'm':
      say("Updating the Megamod critters...");
      say_done_unless_failed(run_command(
          "XCOPY critters\\megamod\\*.* data\\proto\\critters /K /I /Q /R /Y"));
      break;
    default:
      state.uses_neither = true;
      break;
  }
}

void offer_animations() {
  if (ask_choice({"When you installed the RP, did you also install the custom "
                  "animations",
                  "for the Wakizashi and Sniper Rifle? (Y/N)"},
                 "yn") == 'y')
    install_animations();
}

void install_animations() {
  say("Gotta love those animations...");
  const InstallState& state = install_state();
  std::vector<CommandResult> copies;
  if (state.rifles_changed) {
    copies.push_back(run_command(
        "XCOPY waa\\anims\\00000143.PRO data\\proto\\items /K /I /Q /R /Y"));
    copies.push_back(run_command(
        "XCOPY waa\\anims\\00000287.PRO data\\proto\\items /K /I /Q /R /Y"));
  }
  if (state.melee_changed)
    copies.push_back(run_command(
        "XCOPY waa\\anims\\00000522.PRO data\\proto\\items /K /I /Q /R /Y"));
  say_done_unless_failed(copies);
}
