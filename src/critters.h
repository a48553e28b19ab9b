#ifndef TOLM_CRITTERS_H_
#define TOLM_CRITTERS_H_

#include <span>

#include "questions.h"

// The NPCs' armor to match the player's (the common critter set, then the
// set of the modification the player names), and the custom animations of
// RP players, in the order they are asked.
std::span<const Question> critter_questions();

#endif  // TOLM_CRITTERS_H_
