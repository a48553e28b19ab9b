#ifndef TOLM_UNINSTALL_H_
#define TOLM_UNINSTALL_H_

#include "command_line.h"

// The uninstall: says what it will put back, asks (with --yes the answer
// is "y", shown as if typed), and on "y" gives the game folder back as the
// record in TOLMBack says it was. A file changed since the install is left
// as it is and named, its original kept. With --json, what it did with
// each file goes to standard output as one JSON document, and its lines
// for people, the question included, to standard error. Returns the exit
// status: 0 only when the game is as it was, or nothing was there to undo.
int run_uninstall(const Request& request);

#endif  // TOLM_UNINSTALL_H_
