#include "console.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "exit_status.h"

static constexpr std::string_view kDoneLine = "Done!";
static constexpr std::string_view kInvalidLine =
    "Oops! Enter one of the prompted letters.";

// The answers of a scripted run, and the next one's place.
static std::string scripted_answers;
static std::size_t next_answer = 0;
static bool scripted = false;
static bool quiet = false;
static bool aside = false;
static bool no_answer_returns = false;
static bool input_ended = false;
static std::string* console_copy = nullptr;
static int step_failed = 0;
static void (*answer_listener)(char letter) = nullptr;

void set_scripted_answers(std::string_view letters) {
  scripted_answers = std::string(letters);
  next_answer = 0;
  scripted = !letters.empty();
}

void set_console_quiet(bool on) {
  quiet = on;
}

void set_console_aside(bool on) {
  aside = on;
}

void set_no_answer_returns(bool on) {
  no_answer_returns = on;
}

void set_answer_listener(void (*listener)(char letter)) {
  answer_listener = listener;
}

void copy_console_to(std::string* copy) {
  console_copy = copy;
}

bool any_step_failed() {
  return step_failed > 0;
}

int step_failures() {
  return step_failed;
}

void note_step_failed() {
  ++step_failed;
}

// Everything the console writes goes through here.
static void write_out(std::string_view text) {
  if (quiet)
    return;
  (aside ? std::cerr : std::cout) << text;
  // The log keeps the start of a run's dialogue: enough for support, and
  // bounded however long the input (a line of ten million wrong letters).
  static constexpr std::size_t kCopiedAtMost = 256 * 1024;
  if (console_copy != nullptr && console_copy->size() < kCopiedAtMost)
    *console_copy += text.substr(0, kCopiedAtMost - console_copy->size());
}

void init_console() {
  // Our own buffers: lines are put on the screen before every command and
  // before the installer waits for input, not one write per line, so a long
  // run of typed-ahead answers does not cost a system call per line.
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
}

void say(std::string_view text) {
  write_out(text);
  write_out("\n");
}

void say_text(std::string_view text) {
  write_out(text);
}

void say_blank() {
  write_out("\n");
}

void say_done() {
  say(kDoneLine);
  say_blank();
}

void say_invalid() {
  say(kInvalidLine);
  say_blank();
}

void say_failed(std::string_view text) {
  ++step_failed;
  say(text);
  say_blank();
}

void flush_console() {
  std::cout.flush();
}

bool console_output_whole() {
  flush_console();
  return !std::cout.fail();
}

void say_aside(std::string_view text) {
  std::cerr << text << '\n';
  std::cerr.flush();
}

int read_key() {
  // Nothing is waiting in our buffer: the player is about to be asked, so
  // the question must be on the screen first.
  if (std::cin.rdbuf()->in_avail() <= 0)
    flush_console();
  // Through the stream, not its buffer: a standard input that cannot be
  // read at all (closed) then ends the input like its end does, where the
  // buffer would throw out of the dialogue.
  return std::cin.get();
}

static bool is_blank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

char read_answer() {
  int c = read_key();
  while (c != std::char_traits<char>::eof() && is_blank(c))
    c = read_key();
  if (c == std::char_traits<char>::eof()) {
    input_ended = true;
    if (no_answer_returns)
      return kNoAnswer;
    say(kNoAnswerLine);
    end_installer();
  }
  say_blank();
  return static_cast<char>(c);
}

// An answer ask_choice accepts, handed to the listener first.
static char accepted_answer(char answer) {
  if (answer_listener != nullptr)
    answer_listener(answer);
  return answer;
}

char ask_choice(std::span<const std::string_view> question,
                std::string_view accepted) {
  if (scripted) {
    // The choices were checked against every question before the run: the
    // next answer is this question's. Should one not fit, the run stops
    // rather than answer wrongly.
    for (std::string_view line : question)
      say(line);
    char answer = next_answer < scripted_answers.size()
                      ? scripted_answers[next_answer++]
                      : '\0';
    if (accepted.find(answer) == std::string_view::npos || answer == '\0') {
      say(kNoAnswerLine);
      ++step_failed;
      end_installer();
    }
    say(std::string_view(&answer, 1));
    say_blank();
    return accepted_answer(answer);
  }
  for (;;) {
    for (std::string_view line : question)
      say(line);
    char answer = read_answer();
    if (input_ended)
      return kNoAnswer;
    if (accepted.find(answer) != std::string_view::npos)
      return accepted_answer(answer);
    say_invalid();
  }
}

void end_installer() {
  // Only a scripted run tells a failed step, or output that did not all
  // get written, by its status.
  bool whole = console_output_whole();
  if (scripted && !whole)
    std::exit(kExitOutputFailed);
  std::exit(scripted && step_failed > 0 ? kExitStepFailed : kExitDone);
}
