#ifndef TOLM_CONSOLE_H_
#define TOLM_CONSOLE_H_

#include <initializer_list>
#include <span>
#include <string_view>

// Every word the installer shows and every answer it takes goes through here.

// Prepares standard input and output for the dialogue; called once at start.
void init_console();

// Writes the text and a line break.
void say(std::string_view text);

// Writes the text without a line break (a prompt that waits on its line).
void say_text(std::string_view text);

// Writes an empty line.
void say_blank();

// "Done!" and a blank line: the end of every completed action.
void say_done();

// The invalid-answer line and a blank line.
void say_invalid();

// A step whose own work failed: its failure line and a blank line.
void say_failed(std::string_view text);

// Skips whitespace, takes one character and writes a line break. Whatever
// was typed after that character stays for the following reads. When no
// character can be read any more, says so and ends the process (status 0).
char read_answer();

// The line said when no answer can be read.
inline constexpr std::string_view kNoAnswerLine =
    "No answer could be read, so the installer stops here.";

// While set, a question that gets no answer (the input ended) returns
// kNoAnswer at once and says nothing, where it would end the process: the
// uninstall ends with a status of its own then.
inline constexpr char kNoAnswer = '\0';
void set_no_answer_returns(bool on);

// Says the question's lines and reads answers until one of the accepted
// lowercase letters comes; every other answer brings the invalid-answer line
// and the whole question again.
char ask_choice(std::span<const std::string_view> question,
                std::string_view accepted);
inline char ask_choice(std::initializer_list<std::string_view> question,
                       std::string_view accepted) {
  return ask_choice(
      std::span<const std::string_view>(question.begin(), question.size()),
      accepted);
}

// While set, ask_choice hands `listener` each answer it accepts (the undo
// record keeps them with its run); null stops that.
void set_answer_listener(void (*listener)(char letter));

// A scripted run: ask_choice takes its answers from `letters`, in turn,
// and shows each after its question as if typed. Empty: answers are read.
void set_scripted_answers(std::string_view letters);

// While quiet, nothing is written (the preview runs the dialogue's steps
// to plan them, and says what they would do itself).
void set_console_quiet(bool quiet);

// Every line the console writes also goes to `copy` while it is set (the
// support log); null stops that.
void copy_console_to(std::string* copy);

// True once a step said its failure line (say_failed) or noted a failure;
// the count tells one command's failure from the ones before it.
bool any_step_failed();
int step_failures();
void note_step_failed();

// Puts every line written so far on the screen; done before each command.
void flush_console();

// Puts every line written so far on the screen and tells whether all that
// was ever written got there: false once a write failed (a full disk, a
// pipe closed early).
bool console_output_whole();

// While set, every line goes to standard error instead (a --json command
// that says its lines for people beside its document).
void set_console_aside(bool aside);

// Writes the text and a line break to standard error, at once: what people
// are told beside a JSON document, which alone goes to standard output.
void say_aside(std::string_view text);

// Reads one character for a pause; -1 at the end of input.
int read_key();

// Ends the process with status 0, after putting everything on the screen.
[[noreturn]] void end_installer();

#endif  // TOLM_CONSOLE_H_
