#ifndef TOLM_UNINSTALL_H_
#define TOLM_UNINSTALL_H_

// The uninstall: says what it will put back, asks, and on "y" gives the
// game folder back as the record in TOLMBack says it was. A file changed
// since the install is left as it is and named, its original kept.
void run_uninstall();

#endif  // TOLM_UNINSTALL_H_
