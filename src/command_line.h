#ifndef TOLM_COMMAND_LINE_H_
#define TOLM_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "choices.h"

// What the installer was started to do, read from its arguments. A first
// argument that is none of the words (INSTALL.BAT's "install" included)
// with no option after it starts the dialogue of old; every argument that
// starts with "--" is an option, and an unknown one is an error.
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
};

// Reads the arguments into `request`. False with `error` set (one line)
// when they make no request.
bool read_command_line(const std::vector<std::string>& args,
                       Request& request,
                       std::string& error);

// The few lines of TOLM --help.
void show_help();

#endif  // TOLM_COMMAND_LINE_H_
