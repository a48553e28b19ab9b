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

#include "install_state.h"

// The dialogue's questions, told once: their lines, the letters they take
// and the choice name and value of each letter, the order they come in, when
// each comes, and the steps each answer runs. The dialogue runs them; the
// scripted install, the preview, --again and the status walk the same rows
// with their answers taken from choices or from recorded letters.

// A short list held in place: the questions are constant data, laid out
// before anything runs, with nothing to allocate. A row with more than N
// items does not compile.
template <typename T, std::size_t N>
struct Few {
  T items[N] = {};
  std::size_t count = 0;

  constexpr Few() = default;
  constexpr Few(std::initializer_list<T> list) : count(list.size()) {
    for (std::size_t i = 0; i < list.size(); ++i)
      items[i] = list.begin()[i];
  }
  constexpr const T* begin() const { return items; }
  constexpr const T* end() const { return items + count; }
  constexpr std::size_t size() const { return count; }
  constexpr bool empty() const { return count == 0; }
  constexpr const T& operator[](std::size_t i) const { return items[i]; }
};

// When a question comes or a step runs: every field given must hold, and a
// condition with none always holds.
struct When {
  // A field of the install state (kept across passes) that must be set, or
  // one that must not be.
  bool InstallState::*set = nullptr;
  bool InstallState::*unset = nullptr;
  // A question of this pass that was answered with `letter`.
  std::string_view question;
  char letter = 0;
};

// How a step ends after its copies.
enum class StepEnd {
  done,       // "Done!" unless its one copy failed
  done_each,  // "Done!" unless one of its copies failed, each said
  blank,      // a blank line unless its one copy failed
  none,       // nothing more
};

// One copy of a step, "XCOPY SOURCE TARGET /K /I /Q /R /Y", run when `when`
// is set (always when null).
struct Copy {
  std::string_view source;
  std::string_view target;
  bool InstallState::*when = nullptr;
};

// The command line of a copy.
std::string copy_line(const Copy& copy);

// What an answer does: the lines said, the copies run, the end, then the
// fields of the install state it sets. A step with `action` runs that code
// of its own instead (the patch, the removal of the archive). A step that
// `exits` ends the installer there.
struct Step {
  When when;
  Few<std::string_view, 2> said;
  Few<Copy, 3> copies;
  StepEnd end = StepEnd::none;
  Few<bool InstallState::*, 3> sets;
  void (*action)() = nullptr;
  bool exits = false;
};

// A letter a question takes. `word` is its value as a choice; empty for a
// letter that no choice names (the menu's exit, the final restart). A
// `letter` of 0 is an answer taken without asking (the archive kept by a
// scripted install): the record keeps kArchiveKeptLetter for it.
struct Answer {
  std::string_view word;
  char letter = 0;
  Few<Step, 2> steps;
};

struct Question {
  std::string_view name;  // the choice that answers it
  Few<std::string_view, 4> lines;
  Few<Answer, 3> answers;
  When asked;                   // when it comes
  std::string_view asked_when;  // the same in words; empty for always
  Few<Step, 1> before;          // steps run before it is asked
};

// Every question, in the order a pass may ask them.
std::span<const Question> dialogue_questions();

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

// The letter the record keeps, as the final question's answer, for an end
// that keeps the archive's folders without asking.
inline constexpr char kArchiveKeptLetter = 'k';

// The line said in the place of the final question when the archive's
// folders are kept.
inline constexpr std::string_view kArchiveKeptLine =
    "The archive's folders waa, critters and sounds were kept, as chosen.";

#endif  // TOLM_DIALOGUE_H_
