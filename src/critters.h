#ifndef TOLM_CRITTERS_H_
#define TOLM_CRITTERS_H_

// Gives the NPCs armor to match: the common critter set, then the set of
// the modification the player names.
void update_critters();

// Asks about the custom animations of RP players; on "y" installs them.
void offer_animations();

// The animation item files for the changed rifles and melee weapons.
void install_animations();

#endif  // TOLM_CRITTERS_H_
