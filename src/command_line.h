#ifndef TOLM_COMMAND_LINE_H_
#define TOLM_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "choices.h"

// What the installer was started to do, read from its arguments. "install"
// alone (as INSTALL.BAT starts it), or one empty argument, starts the
// dialogue of old; every other argument is a word, or an option starting
// with "--". Anything else (a word that is none of these, "-items=all")
// makes no request, and nothing starts.
enum class Word {
  dialogue,   // the question-and-answer install
  install,    // a scripted install: its choices from options or a file
  preview,    // what such an install would do, nothing changed
  status,     // what is installed here
  uninstall,  // the undo
  help,       // TOLM --help
};

struct Request {
  Word word = Word::dialogue;
  Choices choices;           // from the options, over those of the file
  std::string choices_file;  // --choices FILE
  bool again = false;        // --again
  bool json = false;  // --json: what the command did as one JSON document
  bool yes = false;   // --yes: the uninstall without its question
};

// Reads the arguments into `request`. False with `error` set when they make
// no request: one line, or two with the usage line after it.
bool read_command_line(const std::vector<std::string>& args,
                       Request& request,
                       std::string& error);

// The line that shows how the installer is started.
inline constexpr std::string_view kUsageLine =
    "Usage: TOLM install|preview|status|uninstall [--OPTION...]";

// The few lines of TOLM --help.
void show_help();

#endif  // TOLM_COMMAND_LINE_H_
