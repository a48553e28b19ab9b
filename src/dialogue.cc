#include "dialogue.h"

#include "commands.h"
#include "console.h"
#include "exe_patch.h"
#include "undo_record.h"

namespace {

constexpr std::string_view kItems = "data\\proto\\items";
constexpr std::string_view kCritters = "data\\proto\\critters";

constexpr Copy items_from(std::string_view source) {
  return {source, kItems};
}

constexpr Copy critters_from(std::string_view source) {
  return {source, kCritters};
}

// A step that says its line, makes one copy and says "Done!".
constexpr Step copy_step(std::string_view said,
                         Copy copy,
                         bool InstallState::*sets = nullptr) {
  Step step{.said = {said}, .copies = {copy}, .end = StepEnd::done};
  if (sets != nullptr)
    step.sets = {sets};
  return step;
}

constexpr When kChoosing = {.question = "items", .letter = 's'};

// An item category after the menu's "s": a yes-or-no question whose "y"
// runs `on_yes`.
constexpr Question category(std::string_view name,
                            std::string_view question,
                            Few<Step, 2> on_yes) {
  return {.name = name,
          .lines = {question},
          .answers = {{"yes", 'y', on_yes}, {"no", 'n', {}}},
          .asked = kChoosing,
          .asked_when = "items=choose"};
}

// The usual category: its line said, its files copied from `source` (a
// folder of waa), and the field it sets.
constexpr Question category(std::string_view name,
                            std::string_view question,
                            std::string_view said,
                            std::string_view source,
                            bool InstallState::*sets = nullptr) {
  return category(name, question, {copy_step(said, items_from(source), sets)});
}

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

using S = InstallState;

// Every question, in the order a pass may ask them (at most
// kMostQuestions).
constexpr Question kQuestions[] = {
    {.name = "items",
     .lines = {"Do you want to install everything (a),",
               "choose what parts to install (s),", "or exit (e)?"},
     .answers = {{"all",
                  'a',
                  {{.said = {"Rock 'n Roll!!!"},
                    .copies = {items_from("waa\\all\\*.*")},
                    .end = StepEnd::blank,
                    .sets = {&S::armor_changed, &S::rifles_changed,
                             &S::melee_changed}}}},
                 {"", 'e', {{.exits = true}}},
                 {"choose", 's', {}}}},
    category("ammo", "Do you want to change the ammo stats? (Y/N)", {}),
    {.name = "ammo-supply",
     .lines = {"Do you want ammo to be scarce or available as normal? "
               "(S/N)"},
     .answers = {{"scarce",
                  's',
                  {copy_step("Yeah, you need a challenge!",
                             items_from("waa\\ammo\\rare\\*.*"))}},
                 {"normal",
                  'n',
                  {copy_step("More ammo = better game.",
                             items_from("waa\\ammo\\normal\\*.*"))}}},
     .asked = {.question = "ammo", .letter = 'y'},
     .asked_when = "ammo=yes"},
    category("armor",
             "Do you want to change the armor protection? (Y/N)",
             "Protection does NOT ruin the fun.",
             "waa\\armor\\*.*",
             &S::armor_changed),
    category("big-guns",
             "Do you want to change the big guns? (Y/N)",
             "Size matters.",
             "waa\\bigguns\\*.*"),
    // Laser weapons to match the armor: the stronger ones without it.
    category("energy-weapons",
             "Do you want to change the energy weapons? (Y/N)",
             {{.when = {.set = &S::armor_changed},
               .said = {"Looks like you also changed armor protection.",
                        "I'll give you some corresponding laser weapons..."},
               .copies = {items_from("waa\\energy\\normal\\*.*")},
               .end = StepEnd::done},
              {.when = {.unset = &S::armor_changed},
               .said = {"You haven't changed the armor in the game.",
                        "That means you'll need strong laser weapons!"},
               .copies = {items_from("waa\\energy\\ewa\\*.*")},
               .end = StepEnd::done}}),
    category("grenades",
             "Do you want to change the grenades? (Y/N)",
             "BOOM! Problem solved.",
             "waa\\grenades\\*.*"),
    category("melee-weapons",
             "Do you want to change the melee weapons? (Y/N)",
             "Mosh pit!",
             "waa\\lowtech\\*.*",
             &S::melee_changed),
    category("pistols",
             "Do you want to change the pistols? (Y/N)",
             "Size doesn't matter.",
             "waa\\pistols\\*.*"),
    category("rifles",
             "Do you want to change the rifles? (Y/N)",
             "Fresh from the local military base.",
             "waa\\rifles\\*.*",
             &S::rifles_changed),
    category("shotguns",
             "Do you want to change the shotguns and boomsticks and "
             "sawed-offs, oh my? (Y/N)",
             "They put food on the table!",
             "waa\\shotguns\\*.*"),
    category("smgs",
             "Do you want to change the sub-machineguns? (Y/N)",
             "Not suitable for children under 5.",
             "waa\\smgs\\*.*"),
    // The NPCs' armor to match the player's: the common critter set, then
    // the set of the modification the player names.
    {.name = "critters",
     .lines = {"Are you using Dravek's RP/UP (r), ZEB77's Megamod (m) "
               "or neither(n)? (R/M/N)"},
     .answers = {{"rp",
                  'r',
                  {copy_step("Updating Dravek's critters...",
                             critters_from("critters\\dravek\\*.*"),
                             &S::uses_rp)}},
                 {"megamod",
                  'm',
                  {copy_step("Updating the Megamod critters...",
                             critters_from("critters\\megamod\\*.*"))}},
                 {"neither", 'n', {{.sets = {&S::uses_neither}}}}},
     .asked = {.set = &S::armor_changed},
     .asked_when = "the armor is changed (items=all or armor=yes)",
     .before = {copy_step("Let's give the NPCs armor to match yours...",
                          critters_from("critters\\base\\*.*"))}},
    // The animation item files for the changed rifles and melee weapons.
    {.name = "animations",
     .lines = {"When you installed the RP, did you also install the custom "
               "animations",
               "for the Wakizashi and Sniper Rifle? (Y/N)"},
     .answers =
         {{"yes",
           'y',
           {{.said = {"Gotta love those animations..."},
             .copies =
                 {{"waa\\anims\\00000143.PRO", kItems, &S::rifles_changed},
                  {"waa\\anims\\00000287.PRO", kItems, &S::rifles_changed},
                  {"waa\\anims\\00000522.PRO", kItems, &S::melee_changed}},
             .end = StepEnd::done_each}}},
          {"no", 'n', {}}},
     .asked = {.set = &S::uses_rp},
     .asked_when = "critters=rp"},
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

bool kept = false;

}  // namespace

std::span<const Question> dialogue_questions() {
  return kQuestions;
}

std::string copy_line(const Copy& copy) {
  return "XCOPY " + std::string(copy.source) + " " + std::string(copy.target) +
         " /K /I /Q /R /Y";
}

bool holds(const When& when,
           const InstallState& state,
           const PassLetters& pass) {
  if (when.set != nullptr && !(state.*when.set))
    return false;
  if (when.unset != nullptr && state.*when.unset)
    return false;
  if (when.question.empty())
    return true;
  std::span<const Question> questions = dialogue_questions();
  for (std::size_t at = 0; at < questions.size(); ++at) {
    if (questions[at].name == when.question)
      return pass[at] == when.letter;
  }
  return false;
}

bool copy_runs(const Copy& copy, const InstallState& state) {
  return copy.when == nullptr || state.*copy.when;
}

std::vector<std::string> copies_run(const Step& step,
                                    const InstallState& state) {
  std::vector<std::string> lines;
  for (const Copy& copy : step.copies) {
    if (copy_runs(copy, state))
      lines.push_back(copy_line(copy));
  }
  return lines;
}

PassEnd walk_pass(InstallState& state,
                  const AnswerSource& answer,
                  const StepSink& step) {
  PassLetters pass{};
  auto take = [&](const Question& question, const Step& s) {
    if (!holds(s.when, state, pass))
      return true;
    step(question, s);
    for (bool InstallState::*field : s.sets)
      state.*field = true;
    return !s.exits;
  };
  std::span<const Question> questions = dialogue_questions();
  for (std::size_t at = 0; at < questions.size() && at < pass.size(); ++at) {
    const Question& question = questions[at];
    if (!holds(question.asked, state, pass))
      continue;
    for (const Step& s : question.before) {
      if (!take(question, s))
        return PassEnd::exited;
    }
    const Answer* given = answer(question);
    if (given == nullptr)
      return PassEnd::stopped;
    pass[at] = given->letter;
    for (const Step& s : given->steps) {
      if (!take(question, s))
        return PassEnd::exited;
    }
  }
  return PassEnd::finished;
}

static void run_step(const Question& /*question*/, const Step& step) {
  if (step.exits)
    end_installer();
  if (step.action != nullptr) {
    step.action();
    return;
  }
  for (std::string_view line : step.said)
    say(line);
  // A step told by its one copy's result has that copy alone (the
  // dialogue's unit test holds every row to it).
  switch (step.end) {
    case StepEnd::done:
      say_done_unless_failed(run_command(copy_line(step.copies[0])));
      break;
    case StepEnd::blank:
      say_blank_unless_failed(run_command(copy_line(step.copies[0])));
      break;
    case StepEnd::done_each: {
      std::vector<CommandResult> results;
      for (const Copy& copy : step.copies) {
        if (copy_runs(copy, install_state()))
          results.push_back(run_command(copy_line(copy)));
      }
      say_done_unless_failed(results);
      break;
    }
    case StepEnd::none:
      break;
  }
}

void run_dialogue_pass() {
  AnswerSource ask = [](const Question& question) -> const Answer* {
    std::string accepted;
    for (const Answer& a : question.answers) {
      if (a.letter == 0 && archive_kept()) {
        // A scripted install that keeps the archive: nothing to ask. The
        // record keeps the end as an answer, so that the run is told whole.
        note_answer(kArchiveKeptLetter);
        return &a;
      }
      if (a.letter != 0)
        accepted += a.letter;
    }
    char letter = ask_choice(std::span<const std::string_view>(
                                 question.lines.begin(), question.lines.size()),
                             accepted);
    for (const Answer& a : question.answers) {
      if (a.letter == letter)
        return &a;
    }
    return nullptr;
  };
  walk_pass(install_state(), ask, run_step);
}

void set_archive_kept(bool keep) {
  kept = keep;
}

bool archive_kept() {
  return kept;
}
