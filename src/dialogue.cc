/*
 * Runs a table of questions as one forward pass in which each answer can decide what comes later.
 * The pass keeps two kinds of memory: the letters answered so far, by row, and the state's fields,
 * which outlive it; conditions on questions, steps and copies read them. The walk itself neither
 * prints nor copies, but hands that to its two callbacks, so the console pass at the end is just
 * one pair of them.
 */
#include "dialogue.h"

#include <algorithm>
#include <array>

#include "commands.h"
#include "console.h"
#include "critters.h"
#include "install_state.h"
#include "items.h"
#include "undo_record.h"

namespace {

bool kept = false;

}  // namespace

std::span<const Question> dialogue_questions() {
  // The steps' rows in the order they come, joined once into room of its
  // own (nothing allocated; the rows are constant data).
  struct Joined {
    std::array<Question, kMostQuestions> rows{};
    std::size_t count = 0;
  };
  // Built on the first call and kept until the program ends, so the returned span stays valid and
  // a row's place never changes between calls.
  static const Joined joined = [] {
    Joined all;
    for (std::span<const Question> part :
         {item_questions(), critter_questions(), followup_questions()}) {
      for (const Question& question : part) {
        if (all.count < all.rows.size())
          all.rows[all.count++] = question;
      }
    }
    return all;
  }();
  return {joined.rows.data(), joined.count};
}

std::string copy_line(const Copy& copy) {
  return "XCOPY " + std::string(copy.source) + " " + std::string(copy.target) +
         " /K /I /Q /R /Y";
}

// The parts of a condition are joined by "and", and a null or empty part demands nothing. A
// question not yet answered has letter 0, so a condition on one of its typed letters fails.
bool holds(const When& when,
           const InstallState& state,
           const PassLetters& pass) {
  if (when.set != nullptr && !(state.*when.set))
    return false;
  if (when.unset != nullptr && state.*when.unset)
    return false;
  if (when.question.empty())
    return true;
  std::span<const Question> questions = dialogue_questions();
  for (std::size_t at = 0; at < questions.size(); ++at) {
    if (questions[at].name == when.question)
      return pass[at] == when.letter;
  }
  return false;
}

bool copy_runs(const Copy& copy, const InstallState& state) {
  return copy.when == nullptr || state.*copy.when;
}

std::vector<std::string> copies_run(const Step& step,
                                    const InstallState& state) {
  std::vector<std::string> lines;
  for (const Copy& copy : step.copies) {
    if (copy_runs(copy, state))
      lines.push_back(copy_line(copy));
  }
  return lines;
}

PassEnd walk_pass(InstallState& state,
                  const AnswerSource& answer,
                  const StepSink& step) {
  PassLetters pass{};
  // Returns false just when a step that ran ends the pass; a step whose condition fails is skipped
  // and the walk goes on. Conditions are tested step by step, so fields set by one step count for
  // the next.
  auto take = [&](const Question& question, const Step& s) {
    if (!holds(s.when, state, pass))
      return true;
    step(question, s);
    for (bool InstallState::*field : s.sets)
      state.*field = true;
    return !s.exits;
  };
  std::span<const Question> questions = dialogue_questions();
  for (std::size_t at = 0; at < questions.size() && at < pass.size(); ++at) {
    const Question& question = questions[at];
    if (!holds(question.asked, state, pass))
      continue;
    // These run before the answer is known, so they stand even if none comes: the letters "ax"
    // still copy the base critters, then stop.
    for (const Step& s : question.before) {
      if (!take(question, s))
        return PassEnd::exited;
    }
    const Answer* given = answer(question);
    if (given == nullptr)
      return PassEnd::stopped;
    // Stored before the answer's steps, whose conditions may ask for this very letter.
    pass[at] = given->letter;
    for (const Step& s : given->steps) {
      if (!take(question, s))
        return PassEnd::exited;
    }
  }
  return PassEnd::finished;
}

static void run_step(const Question& /*question*/, const Step& step) {
  if (step.exits)
    end_installer();
  if (step.action != nullptr) {
    step.action();
    return;
  }
  for (std::string_view line : step.said)
    say(line);
  // A step told by its one copy's result has that copy alone (the
  // dialogue's unit test holds every row to it).
  switch (step.end) {
    case StepEnd::done:
      say_done_unless_failed(run_command(copy_line(step.copies[0])));
      break;
    case StepEnd::blank:
      say_blank_unless_failed(run_command(copy_line(step.copies[0])));
      break;
    case StepEnd::done_each: {
      std::vector<CommandResult> results;
      for (const Copy& copy : step.copies) {
        // Reads the same state the pass is walking, before this step's own fields are set.
        if (copy_runs(copy, install_state()))
          results.push_back(run_command(copy_line(copy)));
      }
      say_done_unless_failed(results);
      break;
    }
    case StepEnd::none:
      break;
  }
}

void run_dialogue_pass() {
  AnswerSource ask = [](const Question& question) -> const Answer* {
    std::string accepted;
    for (const Answer& a : question.answers) {
      // Letter 0 marks an answer that cannot be typed; it is left out of the accepted letters
      // below.
      if (a.letter == 0 && archive_kept()) {
        // A scripted install that keeps the archive: nothing to ask. The
        // record keeps the end as an answer, so that the run is told whole.
        note_answer(kArchiveKeptLetter);
        return &a;
      }
      if (a.letter != 0)
        accepted += a.letter;
    }
    char letter = ask_choice(std::span<const std::string_view>(
                                 question.lines.begin(), question.lines.size()),
                             accepted);
    for (const Answer& a : question.answers) {
      if (a.letter == letter)
        return &a;
    }
    return nullptr;
  };
  walk_pass(install_state(), ask, run_step);
}

void set_archive_kept(bool keep) {
  kept = keep;
}

bool archive_kept() {
  return kept;
}
