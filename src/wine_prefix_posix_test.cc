// Which prefixes the status finds around a game folder on Linux: a Wine
// prefix by its drive_c in any letter case, Proton prefixes by the Steam
// manifests that name the game's folder with an app id that is a number.

#include "wine_prefix.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(WinePrefixTest, AWinePrefixIsFoundByItsDriveCInAnyCase) {
  struct DriveCase {
    const char* drive;  // the folder between the prefix and the game
    bool found;
  };
  const DriveCase cases[] = {
      {"drive_c", true},      {"Drive_C", true},  {"DRIVE_C", true},
      {"drive_c_old", false}, {"drive-c", false},
  };
  for (const DriveCase& c : cases) {
    SCOPED_TRACE(c.drive);
    ScratchDir root;
    fs::path prefix = root.path() / "prefix";
    fs::path game = prefix / c.drive / "Games" / "Fallout2";
    fs::create_directories(game);
    std::vector<PrefixCheck> checks = check_prefixes(game);
    ASSERT_EQ(1u, checks.size());
    EXPECT_EQ(c.found ? "wine" : "none", checks[0].kind);
    EXPECT_EQ(c.found ? prefix.string() : "", checks[0].path);
  }
}

TEST(WinePrefixTest, AProtonPrefixIsFoundByAManifestWithANumberForItsApp) {
  struct ManifestCase {
    const char* what;
    std::string manifest;
    std::string app;  // empty: no Proton prefix found
  };
  auto manifest = [](const std::string& id, const std::string& folder) {
    return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + id +
           "\"\n\t\"installdir\"\t\t\"" + folder + "\"\n}\n";
  };
  const ManifestCase cases[] = {
      {"the game's manifest", manifest("38410", "Fallout 2"), "38410"},
      {"its folder in another case", manifest("38410", "FALLOUT 2"), "38410"},
      {"another game's folder", manifest("38410", "Fallout"), ""},
      {"an app id with a letter", manifest("38410a", "Fallout 2"), ""},
      {"an app id that leads up", manifest("..", "Fallout 2"), ""},
      {"an app id with a slash", manifest("1/2", "Fallout 2"), ""},
      {"an empty app id", manifest("", "Fallout 2"), ""},
      {"a negative app id", manifest("-1", "Fallout 2"), ""},
  };
  for (const ManifestCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir root;
    fs::path steamapps = root.path() / "steamapps";
    fs::path game = steamapps / "common" / "Fallout 2";
    fs::create_directories(game);
    write_file(steamapps / "appmanifest_38410.acf", c.manifest);
    std::vector<PrefixCheck> checks = check_prefixes(game);
    ASSERT_EQ(1u, checks.size());
    EXPECT_EQ(c.app.empty() ? "none" : "proton", checks[0].kind);
    EXPECT_EQ(c.app, checks[0].steam_app);
    if (!c.app.empty()) {
      EXPECT_EQ((steamapps / "compatdata" / c.app / "pfx").string(),
                checks[0].path);
      EXPECT_TRUE(checks[0].missing);
    }
  }
}

}  // namespace
