#ifndef TOLM_DIALOGUE_H_
#define TOLM_DIALOGUE_H_

#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "followups.h"
#include "questions.h"

// The dialogue's questions, told once: the rows of the items, the critters
// and the followups (questions.h tells a row), in the order they come. The
// dialogue runs them; the scripted install, the preview, --again and the
// status walk the same rows with their answers taken from choices or from
// recorded letters.

// Every question, in the order a pass may ask them.
std::span<const Question> dialogue_questions();

// The command line of a copy.
std::string copy_line(const Copy& copy);

// The most questions the dialogue has.
inline constexpr std::size_t kMostQuestions = 32;

// The letters a pass answered so far, by the questions' places in
// dialogue_questions() (0 where none came yet): nothing to allocate, as a
// pass may be walked again and again.
using PassLetters = std::array<char, kMostQuestions>;

// Whether `when` holds with `state` and the letters of the pass so far.
bool holds(const When& when,
           const InstallState& state,
           const PassLetters& pass);

// The answer to a question, or null when the pass stops there.
using AnswerSource = std::function<const Answer*(const Question&)>;
// Handed each step the pass comes to, with its question, before the step's
// fields are set.
using StepSink = std::function<void(const Question&, const Step&)>;

enum class PassEnd {
  stopped,   // the answer source stopped it
  exited,    // an answer ended the installer (the menu's exit)
  finished,  // the final question was answered
};

// One pass through the questions: each question whose condition holds is
// answered by `answer`, and each step of its answer (and each step before
// it) whose condition holds goes to `step`; `state` gets the fields the
// steps set.
PassEnd walk_pass(InstallState& state,
                  const AnswerSource& answer,
                  const StepSink& step);

// Whether `copy` runs with `state`.
bool copy_runs(const Copy& copy, const InstallState& state);

// The copy lines of `step` that run with `state`.
std::vector<std::string> copies_run(const Step& step,
                                    const InstallState& state);

// One pass of the dialogue on the console, with install_state(): each
// question asked (or answered from the scripted letters), each step run.
void run_dialogue_pass();

// While set (a scripted run that keeps the archive), the dialogue's end does
// not ask the final question and keeps the archive's folders.
void set_archive_kept(bool kept);
bool archive_kept();

#endif  // TOLM_DIALOGUE_H_
