/*
 * Draws the title box row by row through say().
 */
#include "banner.h"

#include <string>
#include <string_view>

#include "console.h"

void show_banner() {
  say("  _______________");
  say(" /               \\");
  say("<     T O L M     >");
  say("<    INSTALLER    >");
  // Four-character versions keep the edge straight: 8 + 4 + 7 = 19 columns.
  say("<      v" + std::string(kVersion) + "      >");
  say("<   -----------   >");
  say("<    by the crew  >");
  say(" \\_______________/");
  say_blank();
}
