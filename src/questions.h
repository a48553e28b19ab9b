#ifndef TOLM_QUESTIONS_H_
#define TOLM_QUESTIONS_H_

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "install_state.h"

// What a question of the dialogue is made of: its lines, the letters it
// takes with the choice name and value of each, when it comes, and the
// steps each answer runs. The steps' own files (items, critters,
// followups) hold their questions as constant rows of these; the dialogue
// (dialogue.h) runs them, and the scripted install, the preview, --again
// and the status walk the same rows.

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

// The folder of the item files, where most copies go.
inline constexpr std::string_view kItemsFolder = "data\\proto\\items";

// A step that says its line, makes one copy and says "Done!".
constexpr Step copy_step(std::string_view said,
                         Copy copy,
                         bool InstallState::*sets = nullptr) {
  Step step;
  step.said = {said};
  step.copies = {copy};
  step.end = StepEnd::done;
  if (sets != nullptr)
    step.sets = {sets};
  return step;
}

#endif  // TOLM_QUESTIONS_H_
