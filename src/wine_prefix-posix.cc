#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "file_read.h"
#include "fold_case.h"
#include "paths.h"
#include "wine_prefix.h"

namespace fs = std::filesystem;

// Largest Steam manifest read; a larger one is no manifest of Steam's.
static constexpr std::uintmax_t kLargestManifest = 1024 * 1024;

static bool read_manifest(const fs::path& file, std::string& text) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    return false;
  std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size > kLargestManifest)
    return false;
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open())
    return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return !in.bad();
}

// Steam's Proton prefixes of a game in steamapps/common/<game>: for each
// manifest that names <game> as its folder, its appid and
// compatdata/<id>/pfx, in the order of the manifests' names.
static std::vector<std::pair<std::string, fs::path>> proton_prefixes_of(
    const fs::path& game) {
  std::vector<std::pair<std::string, fs::path>> found;
  for (fs::path at = game; !at.empty() && at != at.parent_path();
       at = at.parent_path()) {
    fs::path common = at.parent_path();
    if (fold_case(common.filename().string()) != "common" ||
        fold_case(common.parent_path().filename().string()) != "steamapps")
      continue;
    fs::path steamapps = common.parent_path();
    std::string folder = fold_case(at.filename().string());
    std::vector<fs::path> manifests;
    std::error_code ec;
    for (fs::directory_iterator it(steamapps, ec), end; !ec && it != end;
         it.increment(ec)) {
      std::string name = fold_case(it->path().filename().string());
      if (name.rfind("appmanifest_", 0) == 0 && name.size() >= 4 &&
          name.substr(name.size() - 4) == ".acf")
        manifests.push_back(it->path());
    }
    // Directory iteration has no fixed order, and check_prefixes may fall back on the first entry,
    // so sorting keeps that choice repeatable. The order is by text: appmanifest_10.acf comes
    // before appmanifest_9.acf.
    std::sort(manifests.begin(), manifests.end());
    for (const fs::path& manifest : manifests) {
      std::string text, installdir, id;
      // The id becomes a folder name in the path below, so only digits pass; a separator or ".."
      // would lead out of compatdata.
      if (!read_manifest(manifest, text) ||
          !read_steam_value(text, "installdir", installdir) ||
          fold_case(installdir) != folder ||
          !read_steam_value(text, "appid", id) || id.empty() ||
          id.find_first_not_of("0123456789") != std::string::npos)
        continue;
      found.emplace_back(id, steamapps / "compatdata" / id / "pfx");
    }
    // The nearest steamapps/common level settles the search, even when no manifest matched there.
    return found;
  }
  return found;
}

std::vector<PrefixCheck> check_prefixes(const fs::path& game) {
  std::vector<PrefixCheck> checks;
  std::string prefix = prefix_holding(game.string());
  if (!prefix.empty()) {
    checks.push_back(check_wine_prefix(prefix, fs::path(prefix) / "user.reg"));
    return checks;
  }
  std::vector<std::pair<std::string, fs::path>> proton =
      proton_prefixes_of(game);
  // Of several manifests for the folder, the ones whose prefix is there;
  // none there: the first.
  std::vector<std::pair<std::string, fs::path>> there;
  for (const auto& app : proton) {
    std::error_code ec;
    if (fs::is_directory(app.second, ec))
      there.push_back(app);
  }
  if (there.empty() && !proton.empty())
    there.push_back(proton.front());
  for (const auto& [app, path] : there) {
    PrefixCheck check;
    check.kind = "proton";
    check.steam_app = app;
    check.path = path.string();
    std::error_code ec;
    check.missing = !fs::is_directory(path, ec);
    if (!check.missing)
      read_user_reg(check, path / "user.reg");
    // Steam starts the game with its own environment: the launch option
    // comes before every registry key.
    check.fix =
        "set the game's launch option in Steam to "
        "WINEDLLOVERRIDES=\"" +
        override_name(check.verdict) + "=n,b\" %command%";
    checks.push_back(check);
  }
  if (checks.empty()) {
    PrefixCheck none;
    none.kind = "none";
    checks.push_back(none);
  }
  return checks;
}
