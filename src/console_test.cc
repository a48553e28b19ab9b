/*
 * Feeds typed input to the dialogue functions and compares the exact text they print; no scripted
 * answers are set here, so ask_choice reads standard input.
 */
#include "console.h"

#include <gtest/gtest.h>

#include <string>

#include "captured_output.h"

namespace {

TEST(ConsoleTest, AskChoiceTakesOnlyAnAcceptedLowercaseLetter) {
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
  // The blank line after each "Q?" comes from read_answer, since input is not echoed. In "Y\ny\n"
  // the break after the refused Y is skipped as whitespace, so only one invalid line appears.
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
  // The n answers the first question; y stays buffered, is refused by the second, and q then
  // answers its repeat.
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

}  // namespace
