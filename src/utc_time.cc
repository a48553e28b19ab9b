/*
 * Formats the system clock as UTC text, empty when the conversion fails.
 */
#include "utc_time.h"

#include <ctime>

std::string utc_now() {
  std::time_t now = std::time(nullptr);
  char text[32] = "";
  if (const std::tm* utc = std::gmtime(&now))
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
  return text;
}
