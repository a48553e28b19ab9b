#ifndef TOLM_STATUS_H_
#define TOLM_STATUS_H_

// TOLM status: what is installed here (when, with which choices), how many
// of the installed files are still as installed, back to their originals or
// changed since, whether Fallout2.exe holds the patch and ddraw.ini the
// matching entry, whether sfall is there and, on Linux, whether the game's
// Wine or Proton prefix loads it. Changes nothing. Returns the exit status.
int run_status();

#endif  // TOLM_STATUS_H_
