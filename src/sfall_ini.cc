#include "sfall_ini.h"

#include <fstream>
#include <string>

#include "commands.h"
#include "console.h"
#include "install_state.h"
#include "paths.h"

static constexpr std::string_view kMarkerLine = ";This line added by TOLM!";
static constexpr std::string_view kKnownCrcLines[] = {
    "ExtraCRC=0xe348e17f",
    "ExtraCRC=0xe75aa121",
    "ExtraCRC=0xeb26b9d7",
};
static constexpr std::string_view kMainSection = "[Main]";

// One line without its line break; a CR before the LF goes too, so a file
// written on Windows reads as it does in Windows' text mode.
static bool read_line(std::istream& in, std::string& line) {
  if (!std::getline(in, line))
    return false;
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return true;
}

static bool is_removed_line(const std::string& line) {
  if (line == kMarkerLine)
    return true;
  for (std::string_view known : kKnownCrcLines) {
    if (line == known)
      return true;
  }
  return false;
}

bool add_sfall_crc() {
  const InstallState& state = install_state();
  if (state.uses_neither)
    return true;
  std::string_view entry =
      state.uses_rp ? "ExtraCRC=0xe75aa121" : "ExtraCRC=0xeb26b9d7";
  std::string_view message =
      state.uses_rp ? "DDRAW.INI modded for Dravek's executable CRC..."
                    : "DDRAW.INI modded for the Megamod's executable CRC...";
  {
    std::ifstream ini(game_path("ddraw.ini"));
    std::ofstream temp(game_path("TEMP"));
    std::string line;
    while (read_line(ini, line)) {
      if (!is_removed_line(line))
        temp << line << '\n';
    }
  }
  {
    std::ifstream temp(game_path("TEMP"));
    std::ofstream ini(game_path("ddraw.ini"));
    std::string line;
    while (read_line(temp, line)) {
      ini << line << '\n';
      if (line == kMainSection) {
        ini << '\n' << kMarkerLine << '\n' << entry << '\n' << '\n';
        say(message);
      }
    }
  }
  run_command("DEL TEMP");
  return true;
}
