#ifndef TOLM_BANNER_H_
#define TOLM_BANNER_H_

// The banner at the top of every pass of the install, and of the uninstall.
void show_banner();

#endif  // TOLM_BANNER_H_
