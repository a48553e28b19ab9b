#ifndef TOLM_BANNER_H_
#define TOLM_BANNER_H_

#include <string_view>

// The installer's version, shown in the banner and by TOLM --version; set
// once, by the build.
inline constexpr std::string_view kVersion = TOLM_VERSION;

// The banner at the top of every pass of the install, and of the uninstall.
void show_banner();

#endif  // TOLM_BANNER_H_
