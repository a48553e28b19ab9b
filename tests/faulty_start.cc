// Linked into the native test installer tolm_faulty only: the built-in
// command layer asks this before each start of a command line, and a true
// makes that start fail as a command processor's start can (nothing runs).
// The installer itself has no such definition.

#include "start_faults.h"

bool command_start_fails() {
  return this_start_fails();
}
