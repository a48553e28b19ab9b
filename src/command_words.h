#ifndef TOLM_COMMAND_WORDS_H_
#define TOLM_COMMAND_WORDS_H_

#include <string_view>
#include <vector>

// The words of a command line, split at blanks and tabs as the command
// processor splits the installer's lines (which quote nothing).
std::vector<std::string_view> command_words(std::string_view line);

#endif  // TOLM_COMMAND_WORDS_H_
