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
  // The uninstall's, each before it changed anything:
  another_installer,  // another installer holds the folder's lock
  cannot_lock,        // the lock of TOLMBack cannot be made
  cannot_read,        // a file the plan must read cannot be read
  record_damaged,     // the record, or TOLMBack, is damaged
  record_unreadable,  // the record cannot be read
  record_newer,       // the record is of a newer installer
  answered_no,        // the question was answered "n"
  no_answer,          // the question got no answer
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
    {JsonError::another_installer, "another_installer", kExitNotStarted},
    {JsonError::cannot_lock, "cannot_lock", kExitCannotChange},
    {JsonError::cannot_read, "cannot_read", kExitCannotChange},
    {JsonError::record_damaged, "record_damaged", kExitRecordUnusable},
    {JsonError::record_unreadable, "record_unreadable", kExitRecordUnusable},
    {JsonError::record_newer, "record_newer", kExitRecordUnusable},
    {JsonError::answered_no, "answered_no", kExitStepFailed},
    {JsonError::no_answer, "no_answer", kExitNoAnswer},
};

inline int json_error_status(JsonError error) {
  return kJsonErrorCodes[static_cast<std::size_t>(error)].status;
}

// Ends a --json command with the one document of the error (json_output.h:
// print_json_error), its code and status from the table; the lines of
// `text` are joined by blanks into one. Returns the status.
int print_json_error(JsonError error, std::string_view text);

#endif  // TOLM_JSON_ERROR_H_
