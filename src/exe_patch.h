#ifndef TOLM_EXE_PATCH_H_
#define TOLM_EXE_PATCH_H_

#include "fingerprint.h"
#include "step_refusal.h"

// The patch's bytes, by offset in rising order.
ByteEdits attack_cost_patch();

// The attack cost patch, on "y": backup, patch, sfall entry.
void apply_ap_patch();

// Makes the one-time backup TOLMBack.exe unless one exists. False when no
// backup could be made, so nothing may be patched.
bool back_up_game_exe();

// What stops the patch before it writes a byte, as Fallout2.exe is now:
// read-only, unreadable, or too short for the patch's offsets.
StepRefusal patch_refusal();

// Writes the four bytes into Fallout2.exe. False when nothing was written.
bool patch_game_exe();

#endif  // TOLM_EXE_PATCH_H_
