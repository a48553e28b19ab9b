/*
 * Checks the console's dialogue by comparing the exact text printed for given input, and its
 * report of lost output by putting a failing buffer under std::cout. The question tests go through
 * ask_choice's unscripted path, which reads std::cin one character at a time. The console's state
 * is static, so whatever one test sets or leaves unread could reach the next.
 */
#include "console.h"

#include <gtest/gtest.h>

#include <iostream>
#include <streambuf>
#include <string>

#include "captured_output.h"

namespace {

TEST(ConsoleTest, AskChoiceTakesOnlyAnAcceptedLowercaseLetter) {
  // Each input must hold an accepted letter, since running out of input leads read_answer to
  // end_installer, which exits the process.
  struct Case {
    const char* input;
    char answer;
    const char* printed;
  } cases[] = {
      {"y\n", 'y', "Q?\n\n"},
      {"  \n\n\t n\n", 'n', "Q?\n\n"},
      {"Y\ny\n", 'y',
       "Q?\n\nOops! Enter one of the prompted letters.\n\nQ?\n\n"},
      {"xn", 'n', "Q?\n\nOops! Enter one of the prompted letters.\n\nQ?\n\n"},
  };
  for (const Case& c : cases) {
    char answer = 0;
    std::string printed =
        captured_output(c.input, [&] { answer = ask_choice({"Q?"}, "yn"); });
    EXPECT_EQ(c.answer, answer) << c.input;
    EXPECT_EQ(c.printed, printed) << c.input;
  }
}

TEST(ConsoleTest, LettersTypedTogetherAnswerTheFollowingQuestions) {
  char first = 0, second = 0;
  // 'n' answers the first question; 'y' is then refused by "qr", so both lines of the second are
  // said again before 'q' is taken.
  std::string printed = captured_output("nyq\n", [&] {
    first = ask_choice({"One?"}, "yn");
    second = ask_choice({"Two", "lines?"}, "qr");
  });
  EXPECT_EQ('n', first);
  EXPECT_EQ(
      "One?\n\nTwo\nlines?\n\nOops! Enter one of the prompted "
      "letters.\n\nTwo\nlines?\n\n",
      printed);
  EXPECT_EQ('q', second);
}

TEST(ConsoleTest, DoneAndInvalidEndWithABlankLine) {
  EXPECT_EQ("Done!\n\nOops! Enter one of the prompted letters.\n\n",
            captured_output("", [] {
              say_done();
              say_invalid();
            }));
}

// Takes `room` bytes, refuses what comes next once, then takes everything
// again: a write that failed half-way, and a disk that has room again.
class FailsOnce : public std::streambuf {
 public:
  explicit FailsOnce(std::streamsize room) : room_(room) {}
  std::string taken;

 protected:
  int overflow(int c) override {
    char one = static_cast<char>(c);
    return xsputn(&one, 1) == 1 ? c : traits_type::eof();
  }
  // A negative `room_` means no limit. With room 4, a write of 10 bytes takes 4, returns 4 and
  // sets `room_` to -1, so later writes would succeed.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (room_ < 0 || n <= room_) {
      taken.append(s, static_cast<std::size_t>(n));
      room_ -= room_ < 0 ? 0 : n;
      return n;
    }
    taken.append(s, static_cast<std::size_t>(room_));
    std::streamsize written = room_;
    room_ = -1;
    return written;
  }

 private:
  std::streamsize room_;
};

// Once a write failed, the output is not whole, however well the writes
// after it go; without a failure it is.
TEST(ConsoleTest, AWriteThatFailedIsNeverForgotten) {
  for (std::streamsize room : {std::streamsize{-1}, std::streamsize{4}}) {
    FailsOnce out(room);
    std::streambuf* before = std::cout.rdbuf(&out);
    // The short count sets badbit on std::cout, so later text never reaches `out` and `taken`
    // stays "firs".
    say("first line");
    say("second line");
    bool whole = console_output_whole();
    // `out` dies at the end of each pass, so std::cout must have its own buffer back before then.
    std::cout.rdbuf(before);
    std::cout.clear();
    EXPECT_EQ(room < 0, whole) << room;
    EXPECT_EQ(room < 0 ? "first line\nsecond line\n" : "firs", out.taken);
  }
}

}  // namespace
