#ifndef TOLM_STATUS_H_
#define TOLM_STATUS_H_

#include <string>
#include <string_view>

#include "undo_plan.h"

// TOLM status: what is installed here (when, with which choices), how many
// of the installed files are still as installed, back to their originals,
// changed since or never copied, whether Fallout2.exe holds the patch and
// ddraw.ini the matching entry, whether sfall is there and, on Linux and
// under Wine, whether the game's Wine or Proton prefix loads it. Its
// verdicts on the files are the uninstall's own plan's. Changes nothing.
// With `json`, one JSON document says all of it instead of the lines.
// Returns the exit status.
int run_status(bool json = false);

// What a file of the record holds now (FileClass, undo_reason.h).
FileClass classify_file(const FilePlan& plan);
// Its name in the JSON ("as_installed", ...).
std::string_view file_class_name(FileClass file_class);

// The names of the JSON: a name that is valid UTF-8 is given as it is; in
// one that is not, each byte that is no part of a valid UTF-8 sequence
// becomes U+FFFD, and a field of the same name with "_bytes" after it
// gives every byte of the name as two lowercase hex digits.
bool is_valid_utf8(std::string_view text);
std::string utf8_replaced(std::string_view text);
std::string hex_bytes(std::string_view text);

#endif  // TOLM_STATUS_H_
