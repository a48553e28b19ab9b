#ifndef TOLM_JSON_ERROR_H_
#define TOLM_JSON_ERROR_H_

#include <cstddef>
#include <string_view>

#include "exit_status.h"

// The errors a --json command ends with, each with its code, never
// reworded (a launcher acts on it), and its exit status.
enum class JsonError {
  bad_option,   // the arguments: an option unknown to the word, one given
                // twice, --choices without its file, an argument that is
                // no option
  bad_choices,  // the choices: a value a choice does not take, one missing
                // or answering no question, a choices file that cannot be
                // read or is wrong, --again with nothing to repeat
  not_here,     // not the game's folder: no Fallout2.exe (the status: nor
                // TOLMBack)
  no_archive,   // a folder or file of the mod that the choices copy from
                // is not here
};
struct JsonErrorCode {
  JsonError error;
  std::string_view code;
  int status;
};
// In the order of JsonError.
inline constexpr JsonErrorCode kJsonErrorCodes[] = {
    {JsonError::bad_option, "bad_option", kExitBadChoices},
    {JsonError::bad_choices, "bad_choices", kExitBadChoices},
    {JsonError::not_here, "not_here", kExitNotStarted},
    {JsonError::no_archive, "no_archive", kExitNotStarted},
};

inline int json_error_status(JsonError error) {
  return kJsonErrorCodes[static_cast<std::size_t>(error)].status;
}

// Ends a --json command with the one document of the error (json_output.h:
// print_json_error), its code and status from the table; the lines of
// `text` are joined by blanks into one. Returns the status.
int print_json_error(JsonError error, std::string_view text);

#endif  // TOLM_JSON_ERROR_H_
