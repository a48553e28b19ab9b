#ifndef TOLM_TESTS_DIALOGUE_SCRIPTS_H_
#define TOLM_TESTS_DIALOGUE_SCRIPTS_H_

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "dialogue_texts.h"

// Answer scripts and transcripts of a pass through the category questions,
// built from kCategoryQuestions: a test names only the questions it answers
// otherwise than "n", so a new category needs no test of its own changed.

// What is typed at one category question, and what the installer shows
// after the question (invalid-answer lines and the question again, the
// copy) until the next question comes.
struct CategoryAnswer {
  std::string typed;
  std::string shown = "";
};

// Answers by question (a text of kCategoryQuestions). Every question not
// named is answered "n" and shows nothing more.
using CategoryAnswers = std::map<std::string, CategoryAnswer>;

// The answer for `question`: its own, or "n".
inline CategoryAnswer category_answer(const CategoryAnswers& answers,
                                      const std::string& question) {
  auto it = answers.find(question);
  return it == answers.end() ? CategoryAnswer{"n\n"} : it->second;
}

// Stops the test program when an answer names no category question: the
// test itself is wrong.
inline void check_category_answers(const CategoryAnswers& answers) {
  for (const auto& [question, answer] : answers) {
    bool known = false;
    for (const std::string& asked : kCategoryQuestions)
      known = known || asked == question;
    if (!known) {
      std::cerr << "an answer names no category question: " << question;
      std::abort();
    }
  }
}

// What the player types through a pass of the category questions.
inline std::string category_input(const CategoryAnswers& answers = {}) {
  check_category_answers(answers);
  std::string typed;
  for (const std::string& question : kCategoryQuestions)
    typed += category_answer(answers, question).typed;
  return typed;
}

// What the installer shows through that pass.
inline std::string category_transcript(const CategoryAnswers& answers = {}) {
  check_category_answers(answers);
  std::string shown;
  for (const std::string& question : kCategoryQuestions)
    shown += question + category_answer(answers, question).shown;
  return shown;
}

// A question as a scripted install shows it: the question, the letter as
// if typed, then the blank line of read_answer.
inline std::string answered(const std::string& question, char letter) {
  return question.substr(0, question.size() - 1) + std::string(1, letter) +
         "\n\n";
}

// What a scripted install shows through the category questions answered
// so: each question with the first letter its answer types, as if typed,
// then what it shows after.
inline std::string scripted_category_transcript(
    const CategoryAnswers& answers = {}) {
  check_category_answers(answers);
  std::string shown;
  for (const std::string& question : kCategoryQuestions) {
    CategoryAnswer answer = category_answer(answers, question);
    shown += answered(question, answer.typed.at(0)) + answer.shown;
  }
  return shown;
}

// "s" at the menu and "n" to every category: the answers that lead to the
// attack cost question (and after its answer to the sound question) with
// nothing installed, so no critter question comes between.
inline const std::string kAnswersToAttackCost = "s\n" + category_input();

// What a run shows with those answers, up to the attack cost question and
// the line break after its answer.
inline const std::string kShownToAttackCost =
    kBanner + kMenu + category_transcript() + kAttackCostQ;

// What the sample game's install-everything copy shows (waa\all holds five
// files), and the critter update's copy of the three common critter files
// that follows it whenever the armor was changed.
inline const std::string kEverythingCopied = kEverythingLine + "<copied 5>\n\n";
inline const std::string kCommonCrittersCopied =
    kCrittersLine + "<copied 3>\n" + kDone;

// The typical install: everything ("a"), Dravek's critters ("r"), the
// animations, the patch and the sounds ("y" each), then quit and clean up
// ("q").
inline const std::string kTypicalInstallAnswers = "a\nr\ny\ny\ny\nq\n";
// What the dialogue shows through the typical install, in a sample game.
inline const std::string kTypicalInstallTranscript =
    kBanner + kMenu + kEverythingCopied + kCommonCrittersCopied +
    kCritterVariantQ + kDravekCrittersLine + "<copied 2>\n" + kDone +
    kAnimationsQ + kAnimationsLine + "<copied 1>\n<copied 1>\n<copied 1>\n" +
    kDone + kAttackCostQ + kNinjaLine + "<copied 1>\n" + kBackupMadeLine +
    kHackedLine + kDravekCrcLine + kDone + kSoundsQ + kSoundsLine +
    "<copied 2>\n" + kDone + kFinalQ + kFarewell;
// The same without the final "q": the run ends at the end of its input with
// the archive still there.
inline const std::string kTypicalAnswersBeforeQuit = "a\nr\ny\ny\ny\n";

// The typical install given as choices, for an install that asks nothing:
// the same as the typical answers, the archive removed at the end.
inline const std::vector<std::string> kTypicalChoiceArgs = {
    "install",
    "--items=all",
    "--critters=rp",
    "--animations=yes",
    "--attack-cost-patch=yes",
    "--pistol-sounds=yes",
    "--archive=remove"};

#endif  // TOLM_TESTS_DIALOGUE_SCRIPTS_H_
