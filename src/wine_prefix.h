#ifndef TOLM_WINE_PREFIX_H_
#define TOLM_WINE_PREFIX_H_

#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

// Whether the Wine prefix the game runs in loads sfall's ddraw.dll: without
// the DLL override ddraw=native,builtin Wine uses its own ddraw.dll and
// sfall (with the mod's ddraw.ini entry) never loads. Read only: nothing is
// written into a prefix.

// One override value as a registry key holds it.
struct OverrideValue {
  bool set = false;
  std::string value;
};

// The ddraw overrides a prefix's registry sets: under
// Software\Wine\DllOverrides (for all programs) and under
// Software\Wine\AppDefaults\Fallout2.exe\DllOverrides (for the game alone),
// each by the name "ddraw" and by the name "*ddraw".
struct DdrawOverride {
  OverrideValue global;
  OverrideValue global_star;
  OverrideValue for_game;
  OverrideValue for_game_star;
};

// Which of them decides how the ddraw.dll beside the game loads. Wine
// looks for "*ddraw" before "ddraw" (the DLL is loaded from the game's
// folder, by its full path) and, for each name, for the game's own key
// before the one for all programs.
struct OverrideVerdict {
  bool loads_native = false;
  bool set = false;       // some key sets it; else Wine's own DLL loads
  bool for_game = false;  // the deciding value is Fallout2.exe's own
  bool star = false;      // ... and it is named "*ddraw"
  std::string value;      // the deciding value
};
OverrideVerdict decide_override(const DdrawOverride& found);

// The registry key (as `wine reg` names it) and value name of a verdict's
// deciding entry, or the global "ddraw" when none decides: the place to
// write native,builtin so that the verdict changes.
std::string override_key(const OverrideVerdict& verdict);
std::string override_name(const OverrideVerdict& verdict);

// The line that sets the deciding entry to native,builtin: `wine reg add`,
// then `wineserver -w`, which waits until Wine's server of the prefix has
// ended and so has written the prefix's user.reg, where the native build
// reads it (the server writes it a few seconds later otherwise). `prefix`
// (a Unix path, or empty for none) goes before each as WINEPREFIX, quoted
// for a shell.
std::string override_fix_line(const OverrideVerdict& verdict,
                              const std::string& prefix);

// A text in single quotes for a shell, a quote in it closed, escaped and
// opened again: a line the player pastes runs nothing a name could carry
// in.
std::string shell_quoted(std::string_view text);

// Reads the overrides from a prefix's user.reg, line by line, in pieces:
// memory stays flat whatever the file's size. False when the text is no
// Wine registry file or could not be read.
bool read_ddraw_override(std::istream& user_reg, DdrawOverride& found);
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

// What the prefix check found, for the status's lines and its JSON.
struct PrefixCheck {
  // "none" (no prefix around the game), "wine", "proton" or "own" (the
  // prefix TOLM.EXE runs in, which holds the game or no prefix does); ""
  // on Windows itself (nothing to tell).
  std::string kind;
  std::string path;       // the prefix's Unix path, when known
  std::string steam_app;  // proton: the app id
  // proton: the prefix folder is not there (the game never ran in it).
  bool missing = false;
  bool registry_read = false;
  OverrideVerdict verdict;
  std::string fix;  // the line that fixes it; empty when it loads
};

// The Wine prefix that holds `game` (a Unix path): the folder above its
// nearest "drive_c" (in any letter case), or above the "dosdevices" of a
// "dosdevices/c:" on the way; empty when there is none.
std::string prefix_holding(std::string_view game);

// Which prefix TOLM.EXE under Wine judges: the one whose drive_c holds the
// game (`game`, the Unix path of its folder, empty when Wine cannot name
// it), as the native build does; else the one it runs in (`own`, empty
// when unknown).
struct PrefixChoice {
  bool own = true;
  std::string path;  // the prefix's Unix path; own: `own`
};
PrefixChoice choose_prefix(std::string_view game, std::string_view own);

// The check of the Wine prefix at `prefix` (a Unix path, for its lines and
// fix line), read from its user.reg at `user_reg` (as this build opens it).
PrefixCheck check_wine_prefix(const std::string& prefix,
                              const std::filesystem::path& user_reg);

// Reads a prefix's user.reg into the check: `registry_read` and `verdict`.
void read_user_reg(PrefixCheck& check, const std::filesystem::path& user_reg);

// The prefixes of the game in `game` (absolute): on Linux the Wine prefix
// around it, or the Proton prefixes of the Steam manifests that name its
// folder (the ones whose prefix is there, else the first); under Wine the
// prefix that holds the game, else the one the installer runs in; none on
// Windows.
std::vector<PrefixCheck> check_prefixes(const std::filesystem::path& game);

// The status's lines for a check.
std::vector<std::string> prefix_check_lines(const PrefixCheck& check);

#endif  // TOLM_WINE_PREFIX_H_
