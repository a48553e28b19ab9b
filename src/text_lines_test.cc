/*
 * Holds both splitters to the same expected lines, then checks the stream's cut of long lines and
 * the early stop of both.
 */
#include "text_lines.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  EXPECT_TRUE(for_each_line(text, [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  }));
  return lines;
}

std::vector<std::string> stream_lines(const std::string& text,
                                      std::size_t longest) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  EXPECT_TRUE(for_each_line(in, longest, [&](std::string_view line) {
    // Copied, because the view points into the buffer that the splitter clears for the next line.
    lines.emplace_back(line);
    return true;
  }));
  return lines;
}

TEST(TextLinesTest, SplitsAtLineBreaks) {
  struct LinesCase {
    std::string text;
    std::vector<std::string> lines;
  };
  const LinesCase cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb", {"a\r", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.lines, lines_of(c.text));
    // No line of the cases reaches 100 characters, so nothing is cut and both readings must agree.
    EXPECT_EQ(c.lines, stream_lines(c.text, 100));
  }
}

// A line longer than the bound keeps its start only, and the next line
// comes whole, however the pieces of the read fall.
TEST(TextLinesTest, CutsLongLines) {
  // Longer than three pieces of 64 KB, so the rest of the line is passed over across several
  // reads. The second one ends the text without a line break and is handed over after the last
  // read.
  std::string endless(200 * 1024, 'x');
  std::vector<std::string> lines =
      stream_lines("ab\n" + endless + "\ncd\n" + endless, 3);
  EXPECT_EQ((std::vector<std::string>{"ab", "xxx", "cd", "xxx"}), lines);
}

TEST(TextLinesTest, StopsWhenTold) {
  int taken = 0;
  // True for the first line and false for the second, so "c" must never arrive.
  auto two = [&](std::string_view) { return ++taken < 2; };
  EXPECT_FALSE(for_each_line("a\nb\nc\n", two));
  EXPECT_EQ(2, taken);
  std::istringstream in("a\nb\nc\n");
  // `two` counts in this variable by reference; left at 2, it would stop the stream at its first
  // line.
  taken = 0;
  EXPECT_FALSE(for_each_line(in, 10, two));
  EXPECT_EQ(2, taken);
}

}  // namespace
