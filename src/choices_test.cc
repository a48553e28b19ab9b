#include "choices.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "category_rows.h"

namespace {

// How recorded answers tell a run, for --again and the status.
TEST(ChoicesTest, LettersTellTheRun) {
  struct LettersCase {
    std::string letters;
    RunTold told;
    std::string choices;  // describe_choices, for a whole run
  };
  const std::string kTypical =
      "items=all critters=rp animations=yes attack-cost-patch=yes "
      "pistol-sounds=yes archive=remove";
  const std::string kKept =
      "items=all critters=neither attack-cost-patch=no pistol-sounds=no "
      "archive=keep";
  // Every category answered "n".
  const std::string kNoCategory = category_letters();
  const LettersCase cases[] = {
      {"aryyyq", RunTold::whole, kTypical},
      // A restart ended at the menu's exit: one pass, the archive kept.
      {"annnre", RunTold::whole, kKept},
      // A scripted end that kept the archive.
      {"annnk", RunTold::whole, kKept},
      // A pass that did nothing, then the typical one.
      {"s" + kNoCategory + "nnrarnnnq", RunTold::whole,
       "items=all critters=rp animations=no attack-cost-patch=no "
       "pistol-sounds=no archive=remove"},
      // Pistol sounds in the first pass, left out of the second: what the
      // first did stays, and the two are one.
      {"s" + kNoCategory + "nyrs" + kNoCategory + "nnq", RunTold::whole,
       "items=choose " + joined(category_choices(), "", " ") +
           "attack-cost-patch=no pistol-sounds=yes archive=remove"},
      // Cut short: at the final question, in the middle, before anything.
      {"annn", RunTold::unfinished, ""},
      {"ary", RunTold::unfinished, ""},
      {"", RunTold::unfinished, ""},
      {"aryyyr", RunTold::unfinished, ""},
      // Dravek's critters, then the Megamod's.
      {"arnnnramnnnq", RunTold::passes, ""},
      {"e", RunTold::nothing, ""},
      {"aryyyqa", RunTold::unreadable, ""},
      {"x", RunTold::unreadable, ""},
      {"azyyyq", RunTold::unreadable, ""},
  };
  for (const LettersCase& c : cases) {
    SCOPED_TRACE(c.letters);
    Choices choices;
    EXPECT_EQ(c.told, tell_letters(c.letters, choices));
    if (c.told == RunTold::whole)
      EXPECT_EQ(c.choices, describe_choices(choices));
    std::string error;
    Choices again;
    EXPECT_EQ(c.told == RunTold::whole,
              choices_for_letters(c.letters, again, error));
    EXPECT_EQ(c.told == RunTold::whole, error.empty()) << error;
  }
}

// The choices that --again tells make the same letters again.
TEST(ChoicesTest, ToldChoicesGiveTheirLetters) {
  // Scarce ammo, the energy weapons and the pistols, then the patch and the
  // sounds.
  const std::string kChosen =
      "s" +
      category_letters(
          {{"ammo", "ys"}, {"energy-weapons", "y"}, {"pistols", "y"}}) +
      "yyq";
  for (std::string letters :
       {std::string("aryyyq"), std::string("annnk"), kChosen}) {
    SCOPED_TRACE(letters);
    Choices choices;
    ASSERT_EQ(RunTold::whole, tell_letters(letters, choices));
    std::string again, error;
    bool keeps = false;
    ASSERT_TRUE(letters_for_choices(choices, again, keeps, error)) << error;
    if (keeps)
      again += kArchiveKeptLetter;
    EXPECT_EQ(letters, again);
  }
}

// The letters a scripted install answers with, or the one line that says
// why its choices make no install.
TEST(ChoicesTest, ChoicesGiveTheLettersOfOnePass) {
  struct ChoicesCase {
    const char* what;
    Choices choices;
    std::string letters;  // empty: `error`
    bool keeps = false;
    std::string error = "";
  };
  // Every category "no" but those given, after the menu's "choose".
  auto choosing = [](const std::map<std::string, std::string>& given,
                     Choices rest) {
    rest["items"] = "choose";
    for (const auto& [name, value] : category_choices(given))
      rest[name] = value;
    return rest;
  };
  const Choices kTypical = {
      {"items", "all"},         {"critters", "rp"},
      {"animations", "yes"},    {"attack-cost-patch", "yes"},
      {"pistol-sounds", "yes"}, {"archive", "remove"}};
  const Choices kNoFollowups = {{"attack-cost-patch", "no"},
                                {"pistol-sounds", "no"},
                                {"archive", "remove"}};
  auto with = [](Choices choices, const Choices& more) {
    for (const auto& [name, value] : more)
      choices[name] = value;
    return choices;
  };
  auto without = [](Choices choices, const std::string& name) {
    choices.erase(name);
    return choices;
  };
  const ChoicesCase cases[] = {
      {"the typical install", kTypical, "aryyyq"},
      {"the archive kept",
       {{"items", "all"},
        {"critters", "neither"},
        {"attack-cost-patch", "no"},
        {"pistol-sounds", "no"},
        {"archive", "keep"}},
       "annn",
       true},
      {"the Megamod's critters: no animations question",
       with(without(kTypical, "animations"), {{"critters", "megamod"}}),
       "amyyq"},
      {"no category", choosing({}, kNoFollowups),
       "s" + category_letters() + "nnq"},
      {"the armor: the critters come",
       choosing({{"armor", "yes"}},
                with(kNoFollowups, {{"critters", "rp"}, {"animations", "no"}})),
       "s" + category_letters({{"armor", "y"}}) + "rnnnq"},
      {"normal ammo",
       choosing({{"ammo", "yes"}, {"ammo-supply", "normal"}}, kNoFollowups),
       "s" + category_letters({{"ammo", "yn"}}) + "nnq"},
      {"the critters missing", without(kTypical, "critters"), "", false,
       "The choice critters is missing: it is asked when the armor is "
       "changed (items=all or armor=yes), and takes rp, megamod or "
       "neither."},
      {"a category after everything", with(kTypical, {{"armor", "yes"}}), "",
       false,
       "The choice armor answers no question of this install: it is asked "
       "only when items=choose."},
      {"the ammo supply without the ammo",
       choosing({{"ammo-supply", "scarce"}}, kNoFollowups), "", false,
       "The choice ammo-supply answers no question of this install: it is "
       "asked only when ammo=yes."},
      {"an unknown value", with(kTypical, {{"items", "some"}}), "", false,
       "Unknown value \"some\" for items; it takes all or choose."},
      {"an unknown name", with(kTypical, {{"critter", "rp"}}), "", false,
       "Unknown choice \"critter\"; the choices are " +
           choice_names_in_words() + "."},
  };
  for (const ChoicesCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string letters, error;
    bool keeps = !c.keeps;
    EXPECT_EQ(c.error.empty(),
              letters_for_choices(c.choices, letters, keeps, error));
    EXPECT_EQ(c.error, error);
    if (c.error.empty()) {
      EXPECT_EQ(c.letters, letters);
      EXPECT_EQ(c.keeps, keeps);
    }
  }
}

TEST(ChoicesTest, StatusTellsTheRun) {
  struct TellCase {
    std::string answers;
    bool kept;
    std::string told;
  };
  const TellCase cases[] = {
      {"annnk", true,
       ", with items=all critters=neither attack-cost-patch=no "
       "pistol-sounds=no archive=keep."},
      {"ary", true, "; it did not finish (answers ary)."},
      {"", true, "; it did not finish, and no answer was recorded."},
      {"arnnnramnnnq", true,
       ", in passes that cannot be told as one (answers arnnnramnnnq)."},
      {"", false,
       " (its installer kept no answers in the record, so its choices are "
       "not known)."},
  };
  for (const TellCase& c : cases) {
    SCOPED_TRACE(c.answers);
    EXPECT_EQ(c.told, tell_run_choices(c.answers, c.kept));
  }
}

// The file's lines: comments after values, each error with its line.
TEST(ChoicesTest, FileLines) {
  struct FileCase {
    std::string text;
    std::string error;  // empty: read
    std::string choices;
  };
  const FileCase cases[] = {
      {"items=all # all of it\r\ncritters = RP\t#\r\n#x=y\r\n", "",
       "items=all critters=rp"},
      {"items=all#\n", "", "items=all"},
      {"items=all\ncritters=dravek\n",
       "c.txt, line 2: Unknown value \"dravek\" for critters; it takes rp, "
       "megamod or neither.",
       ""},
      {"\n\narchive=\n",
       "c.txt, line 3: Unknown value \"\" for archive; it takes remove or "
       "keep.",
       ""},
      {"items=all\nItems=choose\n",
       "c.txt, line 2: the choice items is given twice.", ""},
      {"items # = all\n", "c.txt, line 1: not a name=value line.", ""},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.text);
    Choices choices;
    std::string error;
    EXPECT_EQ(c.error.empty(),
              parse_choices_text(c.text, "c.txt", choices, error));
    EXPECT_EQ(c.error, error);
    if (c.error.empty())
      EXPECT_EQ(c.choices, describe_choices(choices));
  }
}

}  // namespace
