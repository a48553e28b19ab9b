// Which prefixes the status finds around a game folder on Linux: a Wine
// prefix by its drive_c in any letter case, Proton prefixes by the Steam
// manifests that name the game's folder with an app id that is a number;
// and which prefix TOLM.EXE under Wine judges, from the Unix paths Wine
// gives it.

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

// The prefix that holds the game wins over the one TOLM.EXE runs in; the
// one it runs in when none holds the game or Wine names no path.
TEST(WinePrefixTest, TheWindowsBuildJudgesThePrefixThatHoldsTheGame) {
  struct ChoiceCase {
    const char* what;
    const char* game;  // the game folder's Unix path as Wine gives it
    const char* own;   // the prefix TOLM.EXE runs in
    bool own_chosen;
    const char* path;  // the prefix judged
  };
  const ChoiceCase cases[] = {
      {"in its own drive_c", "/home/p/.wine/drive_c/Games/Fallout2",
       "/home/p/.wine", true, "/home/p/.wine"},
      {"in its own C: drive", "/home/p/.wine/dosdevices/c:/Games/Fallout2",
       "/home/p/.wine", true, "/home/p/.wine"},
      {"its own with a slash at the end",
       "/home/p/.wine/drive_c/Games/Fallout2", "/home/p/.wine/", true,
       "/home/p/.wine"},
      {"in another prefix's drive_c", "/home/p/games/drive_c/Fallout2",
       "/home/p/.wine", false, "/home/p/games"},
      {"in another prefix's Drive_C", "/home/p/games/Drive_C/Fallout2",
       "/home/p/.wine", false, "/home/p/games"},
      {"in another prefix's C: drive", "/home/p/games/dosdevices/c:/Fallout2",
       "/home/p/.wine", false, "/home/p/games"},
      {"in a prefix within another's drive_c",
       "/home/p/.wine/drive_c/inner/drive_c/Fallout2", "/home/p/.wine", false,
       "/home/p/.wine/drive_c/inner"},
      {"in another prefix, its own unknown", "/home/p/games/drive_c/Fallout2",
       "", false, "/home/p/games"},
      {"in no prefix", "/home/p/Fallout2", "/home/p/.wine", true,
       "/home/p/.wine"},
      {"on a D: drive", "/home/p/.wine/dosdevices/d:/Fallout2", "/home/p/.wine",
       true, "/home/p/.wine"},
      {"a drive_c_old", "/home/p/games/drive_c_old/Fallout2", "/home/p/.wine",
       true, "/home/p/.wine"},
      {"no path from Wine", "", "/home/p/.wine", true, "/home/p/.wine"},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    PrefixChoice choice = choose_prefix(c.game, c.own);
    EXPECT_EQ(c.own_chosen, choice.own);
    EXPECT_EQ(c.path, choice.path);
  }
}

}  // namespace
