#ifndef TOLM_WINE_PREFIX_H_
#define TOLM_WINE_PREFIX_H_

#include <filesystem>
#include <string>
#include <string_view>

// Whether the Wine prefix the game runs in loads sfall's ddraw.dll: without
// the DLL override ddraw=native,builtin Wine uses its own ddraw.dll and
// sfall (with the mod's ddraw.ini entry) never loads. Read only: nothing is
// written into a prefix.

// The ddraw override a prefix's registry sets, globally and for
// Fallout2.exe alone (AppDefaults); an empty value where it sets none.
struct DdrawOverride {
  std::string global;
  std::string for_game;
};

// Reads the override from the text of a prefix's user.reg. False when the
// text is no Wine registry file.
bool read_ddraw_override(std::string_view user_reg, DdrawOverride& found);

// True when an override value loads the native DLL first ("native,builtin",
// "n,b", "native").
bool loads_native(std::string_view value);

// The value of the first `"key" "value"` pair of a Steam key-value file
// (appmanifest_*.acf, libraryfolders.vdf) named `key`, in any letter case.
// False when there is none.
bool read_steam_value(std::string_view text,
                      std::string_view key,
                      std::string& value);

// Says the prefix lines of TOLM status for the game in `game` (absolute):
// on Linux the Wine or Proton prefix found around it, under Wine the
// registry of the prefix the installer runs in; nothing on Windows.
void say_wine_check(const std::filesystem::path& game);

// The lines for an override found (shared by both builds). `fix` is the
// one line that sets it; `proton`: a Steam launch option may set it too.
void say_override_verdict(const DdrawOverride& found,
                          std::string_view fix,
                          bool proton);

#endif  // TOLM_WINE_PREFIX_H_
