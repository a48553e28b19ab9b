#ifndef TOLM_MAIN_H_
#define TOLM_MAIN_H_

// The installer's entry: runs what the command line asks (the dialogue's
// passes until one ends without a restart request, or the word given) and
// returns the exit status (exit_status.h).
int run_installer(int argc, char** argv);

// True when the pass may go on: started with an argument, from the game's
// folder.
bool check_start_conditions(int argc, char** argv);

#endif  // TOLM_MAIN_H_
