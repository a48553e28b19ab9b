/*
 * Builds the constant table of the install menu and the item categories asked after it. Each row
 * joins a question to its answers, and an answer carries the steps it runs: lines said, files
 * copied into kItemsFolder, fields of InstallState set. A row hangs on an earlier answer by that
 * question's name and letter, as ammo-supply does on "y" to ammo. Row order matters as well:
 * energy-weapons tests armor_changed, so it must stay below the armor row that sets it.
 */
#include "items.h"

namespace {

using S = InstallState;

// Joins a source pattern to the one target that the item copies share, so a row names only where
// its files come from.
constexpr Copy items_from(std::string_view source) {
  return {source, kItemsFolder};
}

// Holds when the menu was answered "s", so "a", whose one step copies the whole set, leads to no
// category questions. The name and the letter must match the menu row below; a change to either
// there has to be made here too.
constexpr When kChoosing = {.question = "items", .letter = 's'};

// An item category after the menu's "s": a yes-or-no question whose "y"
// runs `on_yes`.
constexpr Question category(std::string_view name,
                            std::string_view question,
                            Few<Step, 2> on_yes) {
  // "n" has no steps: it copies nothing and leaves the state as it was. asked_when gives the
  // condition of kChoosing in words, with the answer's name "choose" in place of its letter "s",
  // so the two must be changed together. The ammo row passes no steps for "y" either; that answer
  // only opens ammo-supply.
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
  // Packs line, copy and field into a single step for the form above. The rifles row, for example,
  // becomes one "y" step that says its line, copies waa\rifles\*.* and sets rifles_changed; with
  // `sets` left null, as for pistols, no field is named. A row that needs other steps, such as the
  // two opposite conditions of energy-weapons, calls the three-argument form directly.
  return category(name, question, {copy_step(said, items_from(source), sets)});
}

// The install menu, then the categories after its "s", in order.
constexpr Question kItemQuestions[] = {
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
};

}  // namespace

// The span looks into a constant array that lives as long as the process, so callers may keep it
// and free nothing. Its length comes from the array, so a new row needs no count changed.
std::span<const Question> item_questions() {
  return kItemQuestions;
}
