#include "paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(FoldCaseTest, OnlyAsciiLettersAreFolded) {
  struct Case {
    const char* name;
    const char* folded;
  } cases[] = {
      {"Fallout2.EXE", "fallout2.exe"},
      {"/K/I/Q/R/Y", "/k/i/q/r/y"},
      {"AZaz", "azaz"},
      // The bytes beside the letters' ranges stay.
      {"@[`{", "@[`{"},
      // "\xc3\x84" is a capital A with diaeresis in UTF-8.
      {"\xc3\x84rmor", "\xc3\x84rmor"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.folded, fold_case(c.name)) << c.name;
}

// A game folder copied from Windows, its names in other letter cases than
// the installer spells them.
void make_case_differing_game(const fs::path& dir) {
  write_file(dir / "FALLOUT2.EXE", "exe");
  write_file(dir / "DATA/PROTO/ITEMS/00000001.PRO", "item");
  write_file(dir / "WAA/Armor/00000002.PRO", "armor");
  write_file(dir / "Ddraw.ini", "[Main]\n");
  write_file(dir / "ddraw.ini", "exact");
  write_file(dir / "Temp", "temp");
  write_file(dir / "\xc3\x84rmor/x", "non-ASCII capital");
  fs::create_directory_symlink("DATA", dir / "Link");
  fs::create_directory_symlink("nowhere", dir / "Gone");
}

// Once as each look-up finds it, once from the listings a read-only run
// holds: both must map every text alike.
TEST(GamePathTest, EachComponentTakesTheEntryThatDiffersOnlyInLetterCase) {
  ScratchDir game;
  make_case_differing_game(game.path());
  game.enter();
  struct Case {
    const char* windows;
    const char* resolved;
  } cases[] = {
      {"Fallout2.exe", "FALLOUT2.EXE"},
      {"data\\proto\\items", "DATA/PROTO/ITEMS"},
      {"data\\proto\\items\\00000001.pro", "DATA/PROTO/ITEMS/00000001.PRO"},
      {"waa\\armor", "WAA/Armor"},
      {"WAA\\ARMOR\\00000002.pro", "WAA/Armor/00000002.PRO"},
      {"TEMP", "Temp"},
      // An exact match wins over a case-differing one.
      {"ddraw.ini", "ddraw.ini"},
      // Missing components keep their spelling below resolved ones.
      {"data\\sound\\sfx", "DATA/sound/sfx"},
      {"data\\proto\\items\\New.PRO", "DATA/PROTO/ITEMS/New.PRO"},
      {"data\\Sound\\proto", "DATA/Sound/proto"},
      {"TOLMBack.exe", "TOLMBack.exe"},
      // Only ASCII letters are folded.
      {"\xc3\xa4rmor\\x", "\xc3\xa4rmor/x"},
      // A link to a folder is entered like the folder.
      {"link\\proto\\ITEMS", "Link/PROTO/ITEMS"},
      // A link that leads nowhere, and a file, have nothing below them.
      {"gone\\x", "Gone/x"},
      {"fallout2.exe\\x", "FALLOUT2.EXE/x"},
      // A trailing separator is dropped.
      {"waa\\armor\\", "WAA/Armor"},
      {"", "."},
      // Nothing that could lead out of the game's folder maps to a path.
      {"waa\\\\armor", ""},
      {"..\\outside", ""},
      {"data\\..\\..\\outside", ""},
      {"/etc/passwd", ""},
      {"\\outside", ""},
      {"data/../../outside", ""},
  };
  for (bool held : {false, true}) {
    std::optional<HeldListings> listings;
    if (held)
      listings.emplace();
    for (const Case& c : cases)
      EXPECT_EQ(fs::path(c.resolved), game_path(c.windows))
          << c.windows << (held ? " (listings held)" : "");
  }
}

}  // namespace
