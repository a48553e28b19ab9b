/*
 * Builds the expected ini text in a new string, line by line; the rewrite and the count share one
 * splitter, so they agree on what a line is.
 */
#include "ddraw_reference.h"

#include <vector>

// The lines of `text` without their line breaks and without one trailing
// carriage return; a last line without a break counts, an empty rest does
// not.
static std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    // npos + 1 wraps to 0, so without this exit remove_prefix would drop nothing and a last line
    // without a break would loop forever.
    if (end == std::string_view::npos)
      break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

static bool is_removed(std::string_view line) {
  return line == ";This line added by TOLM!" || line == "ExtraCRC=0xe348e17f" ||
         line == "ExtraCRC=0xe75aa121" || line == "ExtraCRC=0xeb26b9d7";
}

std::string reference_rewrite(std::string_view text, std::string_view entry) {
  size_t first_break = text.find('\n');
  // A break at index 0 has no character before it, so that case is ruled out before the lookback
  // and gives LF.
  std::string eol = first_break != std::string_view::npos && first_break > 0 &&
                            text[first_break - 1] == '\r'
                        ? "\r\n"
                        : "\n";
  std::string result;
  for (std::string_view line : lines_of(text)) {
    if (is_removed(line))
      continue;
    // A last line without a break gains one: "a\nb" comes out as "a\nb\n".
    result.append(line).append(eol);
    if (line == "[Main]") {
      result.append(eol).append(";This line added by TOLM!").append(eol);
      result.append(entry).append(eol).append(eol);
    }
  }
  return result;
}

int reference_main_lines(std::string_view text) {
  int count = 0;
  for (std::string_view line : lines_of(text))
    count += line == "[Main]";
  return count;
}
