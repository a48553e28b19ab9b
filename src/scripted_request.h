#ifndef TOLM_SCRIPTED_REQUEST_H_
#define TOLM_SCRIPTED_REQUEST_H_

#include <string>

#include "choices.h"
#include "command_line.h"

// What a scripted install and a preview share before either looks at the
// game: the request's choices, resolved and checked, and the lines said
// when the request cannot be carried out.

// The choices of a scripted install from the request (those of the last
// install with --again, then the file's, then the options'), checked
// against every question the install will ask, and the letters that answer
// them. False with `error`.
bool resolve_choices(const Request& request,
                     Choices& choices,
                     std::string& letters,
                     bool& keeps_archive,
                     std::string& error);

// Says why the arguments or choices make no request, and that nothing was
// changed.
void say_bad_request(const std::string& error);

#endif  // TOLM_SCRIPTED_REQUEST_H_
