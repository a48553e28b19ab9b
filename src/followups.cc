#include "followups.h"

#include <string_view>
#include <vector>

#include "choices.h"
#include "commands.h"
#include "console.h"
#include "critters.h"
#include "exe_patch.h"
#include "install_state.h"
#include "record_reader.h"
#include "undo_record.h"

// The archive's folders and marker file, removed on "q".
static constexpr std::string_view kRemovals[] = {
    "RD /S /Q critters",
    "RD /S /Q waa",
    "RD /S /Q sounds",
    "DEL fallout2.tolm",
};

static constexpr std::string_view kSourcesKeptLine =
    "Some files were not copied, so the source files were kept for another "
    "try.";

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
    // A scripted install that keeps the archive: nothing to ask. The
    // record keeps the end as an answer, so that the run is told whole.
    note_answer(kArchiveKeptLetter);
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
  say_done_unless_failed(run_command(
      "XCOPY sounds\\sound\\sfx\\*.* data\\sound\\sfx /K /I /Q /R /Y"));
}

void remove_sources() {
  // Only once every copy of the run was made: else the install could not
  // be made again without extracting the archive anew.
  std::vector<CommandResult> removals;
  // The record has the final answer before the removals it asks for.
  record_answers();
  if (!install_state().copy_not_made) {
    for (std::string_view line : kRemovals)
      removals.push_back(run_command(line));
  }
  run_command("cls");
  if (install_state().copy_not_made)
    say(kSourcesKeptLine);
  for (const CommandResult& removal : removals) {
    if (!removal.failure.empty())
      say(removal.failure);
  }
  say("All right! Now go have some fun with your new weapons!");
}
