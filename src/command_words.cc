/*
 * Cuts the line into views of its own text, which must outlive the words returned.
 */
#include "command_words.h"

#include <cstddef>

std::vector<std::string_view> command_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t')
      ++i;
    // Blanks at the end leave an empty run, which is no word.
    if (i > start)
      words.push_back(line.substr(start, i - start));
  }
  return words;
}
