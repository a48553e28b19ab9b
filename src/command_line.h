#ifndef TOLM_COMMAND_LINE_H_
#define TOLM_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "choices.h"

// What the installer was started to do, read from its arguments. A first
// argument that is a word (install, preview, status, uninstall, in any
// letter case) names a command, whose options follow it; --help or
// --version as the only argument asks for those. Any other first argument
// (an empty one, "x", "--items=all") starts the dialogue, whatever follows
// it, as "install" alone does: the batch file of old started it with an
// argument whose value was never looked at.
enum class Word {
  dialogue,   // the question-and-answer install
  install,    // a scripted install: its choices from options or a file
  preview,    // what such an install would do, nothing changed
  status,     // what is installed here
  uninstall,  // the undo
  help,       // TOLM --help
  version,    // TOLM --version
};

struct Request {
  Word word = Word::dialogue;
  Choices choices;           // from the options, over those of the file
  std::string choices_file;  // --choices FILE
  bool again = false;        // --again
  bool json = false;  // --json: what the command did as one JSON document
  bool yes = false;   // --yes: the uninstall without its question
};

// Reads the arguments into `request`. False with `error` set when the
// options after a word are wrong: one line, or two with the usage line
// after it. `request.word` is then the word, and `request.json` tells
// whether the word was asked for JSON (--json among its arguments), so
// that even that error is one JSON document.
bool read_command_line(const std::vector<std::string>& args,
                       Request& request,
                       std::string& error);

// The line that shows how the installer is started.
inline constexpr std::string_view kUsageLine =
    "Usage: TOLM install|preview|status|uninstall [--OPTION...]";

// The few lines of TOLM --help.
void show_help();

// TOLM --version: "TOLM 2.1c", the banner's version.
void show_version();

#endif  // TOLM_COMMAND_LINE_H_
