#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "console.h"
#include "paths.h"
#include "wine_prefix.h"

namespace fs = std::filesystem;

// Largest registry or manifest file read; a larger one is not read.
// The folder's name in single quotes for a shell, a quote in it closed,
// escaped and opened again: a line the player pastes runs nothing a folder
// name could carry in.
static std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

static constexpr std::uintmax_t kLargestFile = 64ull * 1024 * 1024;

static bool read_small_file(const fs::path& file, std::string& text) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size > kLargestFile)
    return false;
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open())
    return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return !in.bad();
}

// The Wine prefix around `game`: the folder above its "drive_c".
static fs::path wine_prefix_of(const fs::path& game) {
  for (fs::path at = game; !at.empty() && at != at.parent_path();
       at = at.parent_path()) {
    if (fold_case(at.filename().string()) == "drive_c")
      return at.parent_path();
  }
  return {};
}

// Steam's Proton prefix of a game in steamapps/common/<game>: the appid of
// the manifest that names <game> as its folder, compatdata/<id>/pfx.
static fs::path proton_prefix_of(const fs::path& game, std::string& app) {
  for (fs::path at = game; !at.empty() && at != at.parent_path();
       at = at.parent_path()) {
    fs::path common = at.parent_path();
    if (fold_case(common.filename().string()) != "common" ||
        fold_case(common.parent_path().filename().string()) != "steamapps")
      continue;
    fs::path steamapps = common.parent_path();
    std::string folder = fold_case(at.filename().string());
    std::error_code ec;
    for (fs::directory_iterator it(steamapps, ec), end; !ec && it != end;
         it.increment(ec)) {
      std::string name = fold_case(it->path().filename().string());
      if (name.rfind("appmanifest_", 0) != 0 || name.size() < 4 ||
          name.substr(name.size() - 4) != ".acf")
        continue;
      std::string text, installdir, id;
      if (!read_small_file(it->path(), text) ||
          !read_steam_value(text, "installdir", installdir) ||
          fold_case(installdir) != folder ||
          !read_steam_value(text, "appid", id) || id.empty() ||
          id.find_first_not_of("0123456789") != std::string::npos)
        continue;
      app = id;
      return steamapps / "compatdata" / id / "pfx";
    }
    return {};
  }
  return {};
}

void say_wine_check(const fs::path& game) {
  std::string app;
  fs::path prefix = wine_prefix_of(game);
  bool proton = false;
  if (prefix.empty()) {
    prefix = proton_prefix_of(game, app);
    proton = !prefix.empty();
  }
  if (prefix.empty()) {
    say("No Wine or Proton prefix was found around this folder, so whether "
        "Wine loads sfall cannot be told here.");
    return;
  }
  say(proton ? "Proton prefix (Steam app " + app + "): " + prefix.string()
             : "Wine prefix: " + prefix.string());
  std::string text;
  DdrawOverride found;
  if (!read_small_file(prefix / "user.reg", text) ||
      !read_ddraw_override(text, found)) {
    say("Its user.reg cannot be read, so whether it loads ddraw.dll as "
        "native cannot be told.");
    return;
  }
  std::string fix =
      proton ? "set the game's launch option in Steam to "
               "WINEDLLOVERRIDES=\"ddraw=n,b\" %command%"
             : "WINEPREFIX=" + shell_quoted(prefix.string()) +
                   " wine reg add "
                   "\"HKCU\\Software\\Wine\\DllOverrides\" /v ddraw /d "
                   "native,builtin /f";
  say_override_verdict(found, fix, proton);
}
