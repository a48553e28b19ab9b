/*
 * Turns a request into install choices and the letters that answer the install's questions. Each
 * source writes into the same map by name, so a later one replaces only the values it names; a
 * source that fails ends the work with its error, which say_bad_request can print.
 */
#include "scripted_request.h"

#include <cstddef>
#include <string_view>

#include "console.h"
#include "record_reader.h"

bool resolve_choices(const Request& request,
                     Choices& choices,
                     std::string& letters,
                     bool& keeps_archive,
                     std::string& error) {
  choices.clear();
  if (request.again) {
    RunRecord last;
    if (!read_last_run(last)) {
      error =
          "No install is recorded in this folder, so --again has nothing "
          "to repeat.";
      return false;
    }
    if (!choices_for_letters(last.answers, choices, error))
      return false;
  }
  // With A=1 from the last run and A=2 in the file, A ends as 2 unless an option names it too.
  if (!request.choices_file.empty()) {
    Choices from_file;
    if (!read_choices_file(request.choices_file, from_file, error))
      return false;
    for (auto& [name, value] : from_file)
      choices[name] = value;
  }
  for (const auto& [name, value] : request.choices)
    choices[name] = value;
  return letters_for_choices(choices, letters, keeps_archive, error);
}

void say_bad_request(const std::string& error) {
  // The bound includes size(), so an empty error still says one empty line.
  for (std::size_t at = 0; at <= error.size();) {
    std::size_t end = error.find('\n', at);
    say(std::string_view(error).substr(at, end - at));
    at = end == std::string::npos ? error.size() + 1 : end + 1;
  }
  say("Nothing was changed. TOLM --help lists the words, options and "
      "choices.");
}
