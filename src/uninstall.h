#ifndef TOLM_UNINSTALL_H_
#define TOLM_UNINSTALL_H_

#include <string_view>

// True for the argument that starts the uninstall, in any letter case.
bool is_uninstall_argument(std::string_view argument);

// The uninstall: says what it will put back, asks, and on "y" gives the
// game folder back as the record in TOLMBack says it was. A file changed
// since the install is left as it is and named, its original kept.
void run_uninstall();

#endif  // TOLM_UNINSTALL_H_
