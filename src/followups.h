#ifndef TOLM_FOLLOWUPS_H_
#define TOLM_FOLLOWUPS_H_

// Everything after the item files: critters, animations, the attack cost
// patch, the sounds and the final question.
void run_followups();

// The big pistol sounds.
void install_sounds();

// Removes the archive's folders and marker file, then says goodbye.
void remove_sources();

#endif  // TOLM_FOLLOWUPS_H_
