#include "exe_patch.h"

#include <cstdint>
#include <fstream>

#include "commands.h"
#include "console.h"
#include "paths.h"
#include "sfall_ini.h"

struct PatchByte {
  std::streamoff offset;
  std::uint8_t value;
};

static constexpr PatchByte kPatchTable[] = {
    {0x68FD2, 0x04},
    {0x68FE6, 0x05},
    {0x68FF5, 0x04},
    {0x69004, 0x05},
};

void offer_ap_patch() {
  if (ask_choice({"Would you like to modify Fallout2.exe to lower the",
                  "unarmed special attack AP costs? (Y/N)",
                  "This will add a couple of lines to ddraw.ini if you are "
                  "using sfall.",
                  "Your original Fallout2.exe will be stored as TOLMBack.exe."},
                 "yn") == 'y')
    apply_ap_patch();
}

void apply_ap_patch() {
  say("Time to be a Ninja!");
  if (!back_up_game_exe())
    return;
  if (!patch_game_exe())
    return;
  if (!add_sfall_crc())
    return;
  say_done();
}

bool back_up_game_exe() {
  {
    std::ifstream existing(game_path("TOLMBack.exe"), std::ios::binary);
    if (existing.is_open()) {
      say("Backup already exists! Did not make new backup.");
      return true;
    }
  }
  { std::ofstream placeholder(game_path("TOLMBack.exe"), std::ios::binary); }
  run_command("XCOPY Fallout2.exe TOLMBack.exe /K /Q /R /Y");
  say("Fallout2.exe copied to TOLMBack.exe...");
  return true;
}

bool patch_game_exe() {
  std::fstream game(game_path("Fallout2.exe"),
                    std::ios::in | std::ios::out | std::ios::binary);
  for (const PatchByte& patch : kPatchTable) {
    game.seekp(patch.offset);
    game.put(static_cast<char>(patch.value));
  }
  game.close();
  say("Fallout2.exe successfully hacked...");
  return true;
}
