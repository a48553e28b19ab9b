#include "followups.h"

#include "choices.h"
#include "commands.h"
#include "console.h"
#include "critters.h"
#include "exe_patch.h"
#include "install_state.h"

void run_followups() {
  InstallState& state = install_state();
  if (state.armor_changed)
    update_critters();
  if (state.uses_rp)
    offer_animations();
  offer_ap_patch();
  if (ask_choice({"Would you like the original Fallout sounds for the big "
                  "pistols? (Y/N)"},
                 "yn") == 'y')
    install_sounds();
  if (archive_kept()) {
    // A scripted install that keeps the archive: nothing to ask.
    say(kArchiveKeptLine);
    return;
  }
  char finish = ask_choice(
      {"Installation's done! Would you like to quit and delete the source "
       "files (q)",
       "or restart the installation in case you missed something? (r)"},
      "qr");
  if (finish == 'q')
    remove_sources();
  else
    state.restart_requested = true;
}

void install_sounds() {
  say("BAM! POW! BOOM!");
  run_command("XCOPY sounds\\sound\\sfx\\*.* data\\sound\\sfx /K /I /Q /R /Y");
  say_done();
}

void remove_sources() {
  run_command("RD /S /Q critters");
  run_command("RD /S /Q waa");
  run_command("RD /S /Q sounds");
  run_command("DEL fallout2.tolm");
  run_command("cls");
  say("All right! Now go have some fun with your new weapons!");
}
