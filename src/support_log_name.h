#ifndef TOLM_SUPPORT_LOG_NAME_H_
#define TOLM_SUPPORT_LOG_NAME_H_

#include <string_view>

// The log's name in TOLMBack, and in the game's folder. The uninstall
// counts it as accounted for: it goes with TOLMBack.
inline constexpr std::string_view kSupportLogName = "log.txt";
inline constexpr std::string_view kSupportLogPath = "TOLMBack\\log.txt";

#endif  // TOLM_SUPPORT_LOG_NAME_H_
