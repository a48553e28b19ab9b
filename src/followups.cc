#include "followups.h"

#include <vector>

#include "command_result.h"
#include "commands.h"
#include "console.h"
#include "exe_patch.h"
#include "install_state.h"
#include "undo_record.h"

namespace {

using S = InstallState;

// The archive's folders and marker file, removed on "q".
constexpr std::string_view kRemovals[] = {
    "RD /S /Q critters",
    "RD /S /Q waa",
    "RD /S /Q sounds",
    "DEL fallout2.tolm",
};

constexpr std::string_view kSourcesKeptLine =
    "Some files were not copied, so the source files were kept for another "
    "try.";

// Removes the archive's folders and marker file, then says goodbye.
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

constexpr Question kFollowupQuestions[] = {
    {.name = "attack-cost-patch",
     .lines = {"Would you like to modify Fallout2.exe to lower the",
               "unarmed special attack AP costs? (Y/N)",
               "This will add a couple of lines to ddraw.ini if you are "
               "using sfall.",
               "Your original Fallout2.exe will be stored as TOLMBack.exe."},
     .answers = {{"yes", 'y', {{.action = apply_ap_patch}}}, {"no", 'n', {}}}},
    {.name = "pistol-sounds",
     .lines = {"Would you like the original Fallout sounds for the big "
               "pistols? (Y/N)"},
     .answers = {{"yes",
                  'y',
                  {copy_step(
                      "BAM! POW! BOOM!",
                      Copy{"sounds\\sound\\sfx\\*.*", "data\\sound\\sfx"})}},
                 {"no", 'n', {}}}},
    {.name = "archive",
     .lines = {"Installation's done! Would you like to quit and delete the "
               "source files (q)",
               "or restart the installation in case you missed something? "
               "(r)"},
     .answers = {{"remove", 'q', {{.action = remove_sources}}},
                 {"", 'r', {{.sets = {&S::restart_requested}}}},
                 {"keep", 0, {{.said = {kArchiveKeptLine}}}}}},
};

}  // namespace

std::span<const Question> followup_questions() {
  return kFollowupQuestions;
}
