#include "console.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "record_reader.h"

static constexpr std::string_view kDoneLine = "Done!";
static constexpr std::string_view kInvalidLine =
    "Oops! Enter one of the prompted letters.";
static constexpr std::string_view kNoInputLine =
    "No answer could be read, so the installer stops here.";

void init_console() {
  // Our own buffers: lines are put on the screen before every command and
  // before the installer waits for input, not one write per line, so a long
  // run of typed-ahead answers does not cost a system call per line.
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
}

void say(std::string_view text) {
  std::cout << text << '\n';
}

void say_text(std::string_view text) {
  std::cout << text;
}

void say_blank() {
  std::cout << '\n';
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
  say(text);
  say_blank();
}

void flush_console() {
  std::cout.flush();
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
    say(kNoInputLine);
    end_installer();
  }
  say_blank();
  return static_cast<char>(c);
}

char ask_choice(std::initializer_list<std::string_view> question,
                std::string_view accepted) {
  for (;;) {
    for (std::string_view line : question)
      say(line);
    char answer = read_answer();
    if (accepted.find(answer) != std::string_view::npos) {
      note_answer(answer);
      return answer;
    }
    say_invalid();
  }
}

void end_installer() {
  flush_console();
  std::exit(0);
}
