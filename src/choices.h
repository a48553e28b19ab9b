#ifndef TOLM_CHOICES_H_
#define TOLM_CHOICES_H_

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialogue.h"

// The dialogue's answers by name, for installs that ask nothing: one choice
// per question, each with the words a player would use for its letters.
// Which questions a run asks depends on earlier answers only, so a walk
// through the dialogue's own questions (dialogue.h) turns choices into
// letters and letters back into choices, without a look at the game folder.

// Choice name to value, as given ("items" -> "all").
using Choices = std::map<std::string, std::string>;

// Reads the name=value lines of a choices file into `choices`: a "#"
// starts a comment (a whole line, or after a value), blank lines are
// skipped, blanks around names and values and a CR before the line break
// are ignored. An unknown name or value, or a name given twice, is an
// error that names its line. False with `error` set (the one line to say).
bool read_choices_file(std::string_view file_name,
                       Choices& choices,
                       std::string& error);

// The same for the text of such a file (the reader's core).
bool parse_choices_text(std::string_view text,
                        std::string_view file_name,
                        Choices& choices,
                        std::string& error);

// Takes one "--name=value" option into `choices` when `name` is a choice.
// False when the option is no choice at all.
bool take_choice_option(std::string_view option, Choices& choices);

// The letters that answer the dialogue's questions in order for one pass
// with `choices`. False with `error` set when a name or value is unknown, a
// question the run asks has no choice, or a choice answers no question the
// run asks. `keeps_archive` is set when the end keeps the archive's folders:
// the final question is then not asked and has no letter.
bool letters_for_choices(const Choices& choices,
                         std::string& letters,
                         bool& keeps_archive,
                         std::string& error);

// How an install's recorded answers tell its run.
enum class RunTold {
  whole,       // a run to its end: `choices` are the run's as one pass
  unfinished,  // the answers stop before the run's end: it was cut short
  passes,      // passes that cannot be told as one (a later pass depends
               // on what an earlier one left)
  nothing,     // it ended at the menu's exit before anything was done
  unreadable,  // letters that no run of the dialogue answers
};

// Tells a run by its accepted letters, in order across passes: the final
// question's "q" (remove) or "r" (another pass), "k" for a scripted end that
// kept the archive, and the menu's "e", which ends a run after a restart as
// the passes before left it (the archive kept).
RunTold tell_letters(std::string_view letters, Choices& choices);

// The choices of an install from its accepted letters, for --again. False
// with `error` set (the one line to say) unless the letters tell a whole
// run.
bool choices_for_letters(std::string_view letters,
                         Choices& choices,
                         std::string& error);

// What follows "Installed: by run N, DATE" in the status: ", with
// CHOICES.", or why the run's choices cannot be told ("; it did not
// finish ..."). `answers_kept` is false for a run of a record format that
// kept no answers (the first one): such a run is whole, its choices
// unknown.
std::string tell_run_choices(std::string_view answers, bool answers_kept);

// The choices in the order of the dialogue's questions.
std::vector<std::pair<std::string, std::string>> choices_in_order(
    const Choices& choices);

// The same as "name=value" words separated by blanks.
std::string describe_choices(const Choices& choices);

#endif  // TOLM_CHOICES_H_
