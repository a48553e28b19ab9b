#include "dialogue.h"

#include "critters.h"
#include "followups.h"
#include "items.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// What a pass does for its letters: each copy line, and "code QUESTION" for
// a step of its own code.
struct Walked {
  PassEnd end;
  std::vector<std::string> done;
  std::string asked;  // the names of the questions asked, blank-separated
};

Walked walk_letters(std::string_view letters) {
  InstallState state;
  Walked walked;
  std::size_t at = 0;
  AnswerSource answer = [&](const Question& q) -> const Answer* {
    walked.asked += (walked.asked.empty() ? "" : " ") + std::string(q.name);
    if (at >= letters.size())
      return nullptr;
    char letter = letters[at++];
    for (const Answer& a : q.answers) {
      if (a.letter == letter)
        return &a;
    }
    return nullptr;
  };
  StepSink note = [&](const Question& q, const Step& step) {
    if (step.action != nullptr)
      walked.done.push_back("code " + std::string(q.name));
    for (const std::string& line : copies_run(step, state))
      walked.done.push_back(line);
  };
  walked.end = walk_pass(state, answer, note);
  return walked;
}

std::string items(const std::string& source) {
  return "XCOPY waa\\" + source + " data\\proto\\items /K /I /Q /R /Y";
}

std::string critters(const std::string& set) {
  return "XCOPY critters\\" + set +
         "\\*.* data\\proto\\critters /K /I /Q /R /Y";
}

// A pass after the menu's "s": the letters typed, and the names of the
// questions asked (blank-separated, "items" first).
struct Chosen {
  std::string letters = "s";
  std::string asked = "items";
};

// What a category answer types: its letters (its own, then its follow-up's)
// and the follow-up question that comes, if any.
struct Typed {
  std::string letters;
  std::string follow_up = "";
};

// "s", then for each category of the dialogue its answer in `typed` or "n".
Chosen choose(const std::map<std::string, Typed>& typed = {}) {
  Chosen chosen;
  for (const Question& q : dialogue_questions()) {
    if (q.asked.question != "items" || q.asked.letter != 's')
      continue;
    auto given = typed.find(std::string(q.name));
    chosen.letters += given == typed.end() ? "n" : given->second.letters;
    chosen.asked += " " + std::string(q.name);
    if (given != typed.end() && !given->second.follow_up.empty())
      chosen.asked += " " + given->second.follow_up;
  }
  return chosen;
}

const std::string kSounds =
    "XCOPY sounds\\sound\\sfx\\*.* data\\sound\\sfx /K /I /Q /R /Y";

// Which questions come and what each answer copies, as the dialogue's
// transcripts show them.
TEST(DialogueTest, LettersRunTheirSteps) {
  struct WalkCase {
    std::string letters;
    PassEnd end;
    std::vector<std::string> done;
    std::string asked;
  };
  const std::string kFollowups = "attack-cost-patch pistol-sounds archive";
  // Scarce ammo and the strong lasers: no armor, so no critters.
  const Chosen kLasers =
      choose({{"ammo", {"ys", "ammo-supply"}}, {"energy-weapons", {"y"}}});
  // The armor first: the matching lasers, the critters, and the melee
  // weapons' animation alone.
  const Chosen kArmored = choose({{"armor", {"y"}},
                                  {"big-guns", {"y"}},
                                  {"energy-weapons", {"y"}},
                                  {"grenades", {"y"}},
                                  {"melee-weapons", {"y"}},
                                  {"pistols", {"y"}},
                                  {"shotguns", {"y"}},
                                  {"smgs", {"y"}}});
  const Chosen kNormalAmmo = choose({{"ammo", {"yn", "ammo-supply"}}});
  const WalkCase cases[] = {
      {"aryyyq",
       PassEnd::finished,
       {items("all\\*.*"), critters("base"), critters("dravek"),
        items("anims\\00000143.PRO"), items("anims\\00000287.PRO"),
        items("anims\\00000522.PRO"), "code attack-cost-patch", kSounds,
        "code archive"},
       "items critters animations " + kFollowups},
      {"amnnr",
       PassEnd::finished,
       {items("all\\*.*"), critters("base"), critters("megamod")},
       "items critters " + kFollowups},
      {kLasers.letters + "nnq",
       PassEnd::finished,
       {items("ammo\\rare\\*.*"), items("energy\\ewa\\*.*"), "code archive"},
       kLasers.asked + " " + kFollowups},
      {kArmored.letters + "ryyyq",
       PassEnd::finished,
       {items("armor\\*.*"), items("bigguns\\*.*"),
        items("energy\\normal\\*.*"), items("grenades\\*.*"),
        items("lowtech\\*.*"), items("pistols\\*.*"), items("shotguns\\*.*"),
        items("smgs\\*.*"), critters("base"), critters("dravek"),
        items("anims\\00000522.PRO"), "code attack-cost-patch", kSounds,
        "code archive"},
       kArmored.asked + " critters animations " + kFollowups},
      {kNormalAmmo.letters + "nnq",
       PassEnd::finished,
       {items("ammo\\normal\\*.*"), "code archive"},
       kNormalAmmo.asked + " " + kFollowups},
      {"e", PassEnd::exited, {}, "items"},
      {"ar",
       PassEnd::stopped,
       {items("all\\*.*"), critters("base"), critters("dravek")},
       "items critters animations"},
      {"ax",
       PassEnd::stopped,
       {items("all\\*.*"), critters("base")},
       "items critters"},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.letters);
    Walked walked = walk_letters(c.letters);
    EXPECT_EQ(c.end, walked.end);
    EXPECT_EQ(c.done, walked.done);
    EXPECT_EQ(c.asked, walked.asked);
  }
}

// A step that ends with the result of its one copy has exactly that copy,
// run whatever the state; every answer has a letter of its own.
TEST(DialogueTest, EachRowIsWhole) {
  std::size_t rows = item_questions().size() + critter_questions().size() +
                     followup_questions().size();
  EXPECT_EQ(rows, dialogue_questions().size());
  EXPECT_LE(rows, kMostQuestions);
  for (const Question& q : dialogue_questions()) {
    SCOPED_TRACE(std::string(q.name));
    EXPECT_FALSE(q.lines.empty());
    std::string letters;
    std::vector<const Step*> steps;
    for (const Step& s : q.before)
      steps.push_back(&s);
    for (const Answer& a : q.answers) {
      EXPECT_EQ(std::string::npos, letters.find(a.letter)) << a.letter;
      letters += a.letter;
      for (const Step& s : a.steps)
        steps.push_back(&s);
    }
    for (const Step* s : steps) {
      if (s->end != StepEnd::done && s->end != StepEnd::blank)
        continue;
      ASSERT_EQ(1u, s->copies.size());
      EXPECT_EQ(nullptr, s->copies[0].when);
    }
  }
}

// The final "r" asks for another pass, and the fields of one pass stay for
// the next: its critters question comes without a change of armor.
TEST(DialogueTest, APassLeavesItsFields) {
  InstallState state;
  std::string letters = "anyyr" + choose().letters + "rnnnq";
  std::size_t at = 0;
  AnswerSource answer = [&](const Question& q) -> const Answer* {
    for (const Answer& a : q.answers) {
      if (at < letters.size() && a.letter == letters[at]) {
        ++at;
        return &a;
      }
    }
    return nullptr;
  };
  StepSink ignore = [](const Question&, const Step&) {};
  EXPECT_EQ(PassEnd::finished, walk_pass(state, answer, ignore));
  EXPECT_TRUE(state.restart_requested);
  EXPECT_TRUE(state.armor_changed && state.rifles_changed &&
              state.melee_changed && state.uses_neither);
  EXPECT_FALSE(state.uses_rp);
  state.restart_requested = false;
  EXPECT_EQ(PassEnd::finished, walk_pass(state, answer, ignore));
  EXPECT_EQ(letters.size(), at);
  EXPECT_FALSE(state.restart_requested);
}

}  // namespace
