/*
 * Holds, as constant data, the rows that give the NPCs matching armor and offer the weapon
 * animations. Nothing is asked or copied here: walk_pass reads the rows and judges their
 * conditions. The "rp" answer of the first row sets the field that the second row's condition
 * reads, so the two are linked only through InstallState.
 */
#include "critters.h"

namespace {

using S = InstallState;

constexpr std::string_view kCritters = "data\\proto\\critters";

// The sets share one target folder and the copy line has /Y, so where two sets hold the same file
// name, the one copied last stays.
constexpr Copy critters_from(std::string_view source) {
  return {source, kCritters};
}

// Conditions are judged as a pass reaches each row, so animations must come after critters. The
// base set lies in `before`: it is copied even when the pass then stops at the question. With only
// melee_changed set, "y" to the animations copies 00000522.PRO alone.
constexpr Question kCritterQuestions[] = {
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
     .answers = {{"yes",
                  'y',
                  {{.said = {"Gotta love those animations..."},
                    .copies = {{"waa\\anims\\00000143.PRO", kItemsFolder,
                                &S::rifles_changed},
                               {"waa\\anims\\00000287.PRO", kItemsFolder,
                                &S::rifles_changed},
                               {"waa\\anims\\00000522.PRO", kItemsFolder,
                                &S::melee_changed}},
                    .end = StepEnd::done_each}}},
                 {"no", 'n', {}}},
     .asked = {.set = &S::uses_rp},
     .asked_when = "critters=rp"},
};

}  // namespace

std::span<const Question> critter_questions() {
  return kCritterQuestions;
}
