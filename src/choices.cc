/*
 * Converts between named choices, as a choices file or options give them, and the letter string
 * that records an install's answers. Names, values and letters are checked against the questions
 * of dialogue_questions(), and both directions replay the dialogue through walk(), with an answer
 * callback in place of a player. A null answer from that callback ends the replay, so each
 * callback also notes why it gave none. Going from letters to choices can span several passes,
 * which are folded into one set and replayed from a fresh state to prove that the single pass does
 * the same things. The remaining functions word errors and status lines from these results.
 */
#include "choices.h"

#include <cstddef>
#include <fstream>
#include <functional>
#include <set>

#include "dialogue.h"
#include "fold_case.h"
#include "paths.h"
#include "text_lines.h"

namespace {

// The comparison is exact, so text from outside has to go through fold_case first, as the file and
// option readers do. Null means that no question has this name.
const Question* find_question(std::string_view name) {
  for (const Question& q : dialogue_questions()) {
    if (q.name == name)
      return &q;
  }
  return nullptr;
}

const Answer* answer_for_word(const Question& q, std::string_view word) {
  for (const Answer& a : q.answers) {
    // Some answers have no word and can be given by letter alone. Skipping them keeps an empty
    // value, as in "archive=", from matching one of them.
    if (!a.word.empty() && a.word == word)
      return &a;
  }
  return nullptr;
}

// The answer a recorded letter gives; the record's kArchiveKeptLetter is
// the answer taken without asking.
const Answer* answer_for_letter(const Question& q, char letter) {
  for (const Answer& a : q.answers) {
    if (a.letter == (letter == kArchiveKeptLetter ? 0 : letter))
      return &a;
  }
  return nullptr;
}

// The state fields a step's own code reads (the patch's entry follows the
// critters), as letters.
std::string state_word(const InstallState& state) {
  // The order of the fields is fixed, so two words are equal exactly when all these flags agree:
  // armor_changed and uses_rp alone give "10010".
  std::string word;
  for (bool InstallState::*field :
       {&InstallState::armor_changed, &InstallState::rifles_changed,
        &InstallState::melee_changed, &InstallState::uses_rp,
        &InstallState::uses_neither})
    word += state.*field ? '1' : '0';
  return word;
}

// Walks one pass as the dialogue asks it, with `state` carried over from
// earlier passes; appends a word for each step that changes the game
// (its copy lines, or its own code and the state that code reads) to
// `actions`.
PassEnd walk(InstallState& state,
             const AnswerSource& answer,
             std::vector<std::string>& actions) {
  StepSink note = [&](const Question& question, const Step& step) {
    // A step with neither copies nor code leaves the game as it was. Noting it would make two runs
    // with the same effect compare as different.
    if (step.copies.empty() && step.action == nullptr)
      return;
    // One string holds all that tell_letters compares for a step: the question's name, then " code
    // " and the flags if the step has code, then each copy line after a "|". The flags are needed
    // because the same code can act differently in another state.
    std::string action(question.name);
    if (step.action != nullptr)
      action.append(" code ").append(state_word(state));
    for (const std::string& line : copies_run(step, state))
      action.append("|").append(line);
    actions.push_back(std::move(action));
  };
  return walk_pass(state, answer, note);
}

// A value from outside, fit to be quoted in a line: printable ASCII only,
// and not too long.
std::string in_quotes(std::string_view text) {
  static constexpr std::size_t kMost = 40;
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < kMost; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The test is made byte by byte, so a character of several UTF-8 bytes shows as several
    // question marks.
    out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  // The limit counts bytes of the input: 40 are shown whole, while of 41 the first 40 are shown,
  // followed by the dots.
  if (text.size() > kMost)
    out += "...";
  return out + "\"";
}

// "a, b or c".
std::string listed(const std::vector<std::string_view>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The separator goes before each word but the first, and the last one gets " or ". Two words
    // thus give "a or b", one stands alone and none give an empty string.
    if (i > 0)
      out += i + 1 == words.size() ? " or " : ", ";
    out += words[i];
  }
  return out;
}

std::string values_of(const Question& q) {
  std::vector<std::string_view> words;
  for (const Answer& a : q.answers) {
    if (!a.word.empty())
      words.push_back(a.word);
  }
  return listed(words);
}

std::string all_names() {
  std::vector<std::string_view> names;
  for (const Question& q : dialogue_questions())
    names.push_back(q.name);
  return listed(names);
}

std::string unknown_name_error(std::string_view name) {
  return "Unknown choice " + in_quotes(name) + "; the choices are " +
         all_names() + ".";
}

std::string unknown_value_error(const Question& q, std::string_view value) {
  return "Unknown value " + in_quotes(value) + " for " + std::string(q.name) +
         "; it takes " + values_of(q) + ".";
}

std::string trimmed(std::string_view text) {
  std::size_t start = 0, end = text.size();
  while (start < end && (text[start] == ' ' || text[start] == '\t'))
    ++start;
  // A CR is dropped at the end only, where a CR LF line break leaves it; the file is read in
  // binary, so it does arrive here.
  while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t' ||
                         text[end - 1] == '\r'))
    --end;
  return std::string(text.substr(start, end - start));
}

}  // namespace

bool parse_choices_text(std::string_view text,
                        std::string_view file_name,
                        Choices& choices,
                        std::string& error) {
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // Some editors put this mark before UTF-8 text. Left in place, it would become part of the first
  // line's name and make that name unknown.
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    text.remove_prefix(kByteOrderMark.size());
  std::size_t number = 0;
  // Local to this call, so a repeated name is an error within one text only. A name that `choices`
  // already held from elsewhere is overwritten without complaint.
  std::set<std::string> seen;
  return for_each_line(text, [&](std::string_view text_line) {
    // Counted before blank and comment lines are skipped, so that errors give the line number an
    // editor shows: in "\n\narchive=\n" the faulty line is 3.
    ++number;
    std::string line = trimmed(text_line);
    // A "#" starts a comment, at the line's start or after a value: no
    // name or value holds one.
    line = trimmed(line.substr(0, line.find('#')));
    if (line.empty())
      return true;
    std::string where =
        std::string(file_name) + ", line " + std::to_string(number) + ": ";
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      error = where + "not a name=value line.";
      return false;
    }
    // Folded before the lookup and before the check for repeats, so "Items" after "items" counts
    // as given twice.
    std::string name = fold_case(trimmed(line.substr(0, equals)));
    if (find_question(name) == nullptr) {
      error = where + unknown_name_error(name);
      return false;
    }
    if (!seen.insert(name).second) {
      error = where + "the choice " + name + " is given twice.";
      return false;
    }
    std::string value = fold_case(trimmed(line.substr(equals + 1)));
    const Question& q = *find_question(name);
    if (answer_for_word(q, value) == nullptr) {
      error = where + unknown_value_error(q, value);
      return false;
    }
    // Stored line by line: when a later line fails, the choices of the lines before it are already
    // in `choices`, and the caller should not use them.
    choices[name] = value;
    return true;
  });
}

bool read_choices_file(std::string_view file_name,
                       Choices& choices,
                       std::string& error) {
  // Far more than any choices file needs; a larger file is something else.
  static constexpr std::size_t kLargest = 64 * 1024;
  std::ifstream in{std::string(file_name), std::ios::binary};
  std::string text;
  if (in.is_open()) {
    // One byte more than allowed is asked for, so a file of exactly 65536 bytes passes, while a
    // longer one fills the extra byte and is told apart without reading the rest.
    text.resize(kLargest + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
  }
  // A file shorter than the buffer sets the stream's eof and fail bits, which is the normal case
  // here; bad() alone tells a real read error.
  if (!in.is_open() || in.bad()) {
    error = "The choices file " + in_quotes(file_name) + " cannot be read.";
    return false;
  }
  if (text.size() > kLargest) {
    error = "The choices file " + in_quotes(file_name) +
            " is too large to be one (at most 64 KB).";
    return false;
  }
  return parse_choices_text(text, file_name, choices, error);
}

bool take_choice_option(std::string_view option, Choices& choices) {
  if (option.substr(0, 2) != "--")
    return false;
  option.remove_prefix(2);
  std::size_t equals = option.find('=');
  if (equals == std::string_view::npos)
    return false;
  std::string name = fold_case(option.substr(0, equals));
  if (find_question(name) == nullptr)
    return false;
  // The value is stored unchecked, because a false result means "no choice option" to the caller.
  // A wrong value is reported later by letters_for_choices. An earlier value for the name, such as
  // one from a file, is replaced.
  choices[name] = fold_case(option.substr(equals + 1));
  return true;
}

bool letters_for_choices(const Choices& choices,
                         std::string& letters,
                         bool& keeps_archive,
                         std::string& error) {
  // All names are checked before the walk, so an unknown one is reported as such and not as a
  // choice that answers no question. The last loop also relies on this when it uses
  // find_question's result without a null test.
  for (const auto& [name, value] : choices) {
    if (find_question(name) == nullptr) {
      error = unknown_name_error(name);
      return false;
    }
  }
  letters.clear();
  keeps_archive = false;
  // Filled by the callback with each question the walk reaches, and compared with the given
  // choices afterwards.
  std::set<std::string_view> asked;
  AnswerSource answer = [&](const Question& q) -> const Answer* {
    asked.insert(q.name);
    auto given = choices.find(std::string(q.name));
    if (given == choices.end()) {
      error = "The choice " + std::string(q.name) + " is missing: " +
              (q.asked_when.empty()
                   ? std::string("every install asks it")
                   : "it is asked when " + std::string(q.asked_when)) +
              ", and takes " + values_of(q) + ".";
      return nullptr;
    }
    const Answer* a = answer_for_word(q, given->second);
    if (a == nullptr) {
      error = unknown_value_error(q, given->second);
      return nullptr;
    }
    // Letter 0 stands for an answer taken without asking, so there is nothing to type for it. With
    // items=all, critters=neither, no patch, no sounds and archive=keep, the letters are "annn"
    // and keeps_archive is true.
    if (a->letter == 0)
      keeps_archive = true;
    else
      letters += a->letter;
    return a;
  };
  InstallState state;
  std::vector<std::string> actions;
  if (walk(state, answer, actions) != PassEnd::finished)
    return false;
  // A choice left unasked is an error, since the install would silently ignore it: armor=yes
  // beside items=all is refused, as the armor is asked only after items=choose. Of several such
  // choices, the first by name is reported.
  for (const auto& [name, value] : choices) {
    if (asked.count(name) == 0) {
      error = "The choice " + name + " answers no question of this install: " +
              "it is asked only when " +
              std::string(find_question(name)->asked_when) + ".";
      return false;
    }
  }
  return true;
}

namespace {

// One pass of a dialogue install as told by its letters.
struct Pass {
  Choices choices;
  std::vector<std::string> actions;
};

// Folds the passes' choices into one set: what one pass did ("yes", a
// variant) wins over what another left ("no"); two different variants
// cannot be one. False when they cannot.
bool fold_passes(const std::vector<Pass>& passes, Choices& folded) {
  folded.clear();
  for (const Pass& pass : passes) {
    for (const auto& [name, value] : pass.choices) {
      // try_emplace leaves a value that is already there, so at->second is what the earlier passes
      // settled on.
      auto [at, added] = folded.try_emplace(name, value);
      if (added || at->second == value)
        continue;
      // Here the new value replaces the old only if it is "all" or "yes". For items, "choose" then
      // "all" gives "all", and "all" then "choose" stays "all". Elsewhere a "no" gives way to a
      // later "yes".
      if (name == "items" || at->second == "no")
        at->second = value == "all" || value == "yes" ? value : at->second;
      else if (value != "no")
        return false;
    }
  }
  return true;
}

}  // namespace

RunTold tell_letters(std::string_view letters, Choices& choices) {
  std::vector<Pass> passes;
  InstallState state;
  // The position in the letters runs on across passes, as does `state`: each pass takes up where
  // the one before stopped.
  std::size_t at = 0;
  // A null answer stops the walk both when the letters run out and when one fits no answer. This
  // flag keeps the two apart, as unfinished and unreadable.
  bool bad = false;
  std::string archive;
  for (;;) {
    Pass pass;
    AnswerSource answer = [&](const Question& q) -> const Answer* {
      if (at >= letters.size())
        return nullptr;  // the answers stop here: the run went no further
      const Answer* a = answer_for_letter(q, letters[at++]);
      if (a == nullptr) {
        bad = true;
        return nullptr;
      }
      // Answers without a word, such as "r" for another pass, steer the walk but leave no choice
      // behind.
      if (!a->word.empty())
        pass.choices[std::string(q.name)] = std::string(a->word);
      return a;
    };
    // Cleared for each pass, because the loop below reads it to see whether this pass asked for
    // another; a value left over would start one too many.
    state.restart_requested = false;
    PassEnd end = walk(state, answer, pass.actions);
    if (end == PassEnd::stopped)
      return bad ? RunTold::unreadable : RunTold::unfinished;
    if (end == PassEnd::exited) {
      // The menu's exit after a restart: the run ended as the passes before
      // left it, with the archive's folders kept.
      if (passes.empty())
        return RunTold::nothing;
      // The pass before ended with the wordless "r", so no archive choice was noted, and the
      // replay would stop at that question without one. "annnre" thus becomes the same choices as
      // "annnk".
      archive = "keep";
      break;
    }
    passes.push_back(std::move(pass));
    if (!state.restart_requested)
      break;
  }
  // Letters left after the run's end mean that they do not belong to one run: in "aryyyqa" the "q"
  // ends it and the last "a" is left over.
  if (at != letters.size())
    return RunTold::unreadable;
  // Several passes are one when one pass with their folded choices does
  // the same things in the same order.
  Choices folded;
  if (!fold_passes(passes, folded))
    return RunTold::passes;
  if (!archive.empty())
    folded["archive"] = archive;
  std::vector<std::string> done;
  for (const Pass& pass : passes)
    done.insert(done.end(), pass.actions.begin(), pass.actions.end());
  // Collects just the choices that the single pass asks for. A first pass through the categories
  // and a second with items=all fold to a set that still holds the categories' "no" values, which
  // letters_for_choices would refuse beside items=all.
  Choices asked;
  AnswerSource answer = [&](const Question& q) -> const Answer* {
    auto given = folded.find(std::string(q.name));
    if (given == folded.end())
      return nullptr;
    asked[given->first] = given->second;
    return answer_for_word(q, given->second);
  };
  InstallState fresh;
  std::vector<std::string> one;
  // Folding looks at words alone, so the replay is the real test: the actions must match in
  // number, order and the state their code read. A step that ran twice, or after a flag set by an
  // earlier pass, makes the run one of several passes.
  if (walk(fresh, answer, one) != PassEnd::finished || one != done)
    return RunTold::passes;
  // Assigned on this path alone, so with any other result the caller's choices stay as they were.
  choices = std::move(asked);
  return RunTold::whole;
}

bool choices_for_letters(std::string_view letters,
                         Choices& choices,
                         std::string& error) {
  switch (tell_letters(letters, choices)) {
    case RunTold::whole:
      return true;
    case RunTold::unfinished:
      error =
          "The last install in this folder did not finish, so --again "
          "cannot repeat it; name its choices instead.";
      break;
    case RunTold::passes:
      error =
          "The last install in this folder took passes that cannot be "
          "repeated as one, so --again cannot repeat it; name its choices "
          "instead.";
      break;
    case RunTold::nothing:
      error =
          "The last install in this folder ended at the menu's exit, so "
          "--again has nothing to repeat.";
      break;
    case RunTold::unreadable:
      error =
          "The answers recorded for the last install in this folder are not "
          "the dialogue's, so --again cannot repeat it; name its choices "
          "instead.";
      break;
  }
  return false;
}

std::string tell_run_choices(std::string_view answers, bool answers_kept) {
  if (!answers_kept)
    return " (its installer kept no answers in the record, so its choices "
           "are not known).";
  Choices choices;
  switch (tell_letters(answers, choices)) {
    case RunTold::whole:
      return ", with " + describe_choices(choices) + ".";
    case RunTold::unfinished:
      // The letters are shown as they are here and for passes, because the walk has matched each
      // of them to an answer. Unreadable ones can hold any byte and go through in_quotes below.
      return answers.empty()
                 ? "; it did not finish, and no answer was recorded."
                 : "; it did not finish (answers " + std::string(answers) +
                       ").";
    case RunTold::passes:
      return ", in passes that cannot be told as one (answers " +
             std::string(answers) + ").";
    case RunTold::nothing:
      return "; it ended at the menu's exit.";
    case RunTold::unreadable:
      break;
  }
  return "; its recorded answers are not the dialogue's (answers " +
         in_quotes(answers) + ").";
}

std::vector<std::pair<std::string, std::string>> choices_in_order(
    const Choices& choices) {
  std::vector<std::pair<std::string, std::string>> ordered;
  // The map is sorted by name, so the questions set the order instead. A name that belongs to no
  // question is left out.
  for (const Question& q : dialogue_questions()) {
    auto given = choices.find(std::string(q.name));
    if (given != choices.end())
      ordered.emplace_back(given->first, given->second);
  }
  return ordered;
}

std::string describe_choices(const Choices& choices) {
  std::string out;
  for (const auto& [name, value] : choices_in_order(choices)) {
    if (!out.empty())
      out += ' ';
    out += name + "=" + value;
  }
  return out;
}
