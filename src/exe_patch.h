#ifndef TOLM_EXE_PATCH_H_
#define TOLM_EXE_PATCH_H_

#include "fingerprint.h"

// The patch's bytes, by offset in rising order.
ByteEdits attack_cost_patch();

// The attack cost patch, on "y": backup, patch, sfall entry.
void apply_ap_patch();

// Makes the one-time backup TOLMBack.exe unless one exists. False when no
// backup could be made, so nothing may be patched.
bool back_up_game_exe();

// Writes the four bytes into Fallout2.exe. False when nothing was written.
bool patch_game_exe();

#endif  // TOLM_EXE_PATCH_H_
