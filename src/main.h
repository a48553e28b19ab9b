#ifndef TOLM_MAIN_H_
#define TOLM_MAIN_H_

#include <string>

#include "command_line.h"

// The installer's entry: runs passes until one ends without a restart
// request. Returns 0 whenever it returns.
int run_installer(int argc, char** argv);

// True when the pass may go on: started with an argument, from the game's
// folder.
bool check_start_conditions(int argc, char** argv);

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

#endif  // TOLM_MAIN_H_
