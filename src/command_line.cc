#include "command_line.h"

#include <string_view>

#include "console.h"
#include "paths.h"

static bool is_option(std::string_view arg) {
  return arg.substr(0, 2) == "--";
}

bool read_command_line(const std::vector<std::string>& args,
                       Request& request,
                       std::string& error) {
  request = Request{};
  bool any_option = false;
  for (std::size_t i = 1; i < args.size(); ++i)
    any_option = any_option || is_option(args[i]);
  std::size_t first = 1;
  if (args.size() > 1 && !is_option(args[1])) {
    std::string word = fold_case(args[1]);
    first = 2;
    if (word == "uninstall")
      request.word = Word::uninstall;
    else if (word == "status")
      request.word = Word::status;
    else if (word == "preview")
      request.word = Word::preview;
    else if (word == "install")
      request.word = any_option ? Word::install : Word::dialogue;
    else if (any_option) {
      error = "Unknown word \"" + args[1] +
              "\"; the words are install, preview, status and uninstall.";
      return false;
    }
    // The dialogue as ever: no options, whatever the argument.
    if (!any_option)
      return true;
  } else if (args.size() > 1) {
    request.word = Word::install;
  }
  bool takes_choices =
      request.word == Word::install || request.word == Word::preview;
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string folded = fold_case(arg);
    if (folded == "--help") {
      request.word = Word::help;
      return true;
    }
    if (!is_option(arg)) {
      error = "Unexpected argument \"" + arg + "\".";
      return false;
    }
    if (takes_choices && folded == "--again") {
      request.again = true;
    } else if (takes_choices && (folded == "--choices" ||
                                 folded.substr(0, 10) == "--choices=")) {
      if (folded.size() > 9) {
        request.choices_file = arg.substr(10);
      } else if (i + 1 < args.size()) {
        request.choices_file = args[++i];
      } else {
        error = "The option --choices needs the name of a choices file.";
        return false;
      }
    } else if (!takes_choices || !take_choice_option(arg, request.choices)) {
      error = "Unknown option \"" + arg + "\"" +
              (takes_choices ? "" : " for this word") + ".";
      return false;
    }
  }
  return true;
}

void show_help() {
  say("TOLM install            the installer's questions, one by one");
  say("TOLM install CHOICES    an install that asks nothing; CHOICES are:");
  say("  --choices FILE        name=value lines (# comments), or options:");
  say("  --items=all|choose    --ammo, --armor, --big-guns, --energy-weapons,");
  say("  --grenades, --melee-weapons, --pistols, --rifles, --shotguns,");
  say("  --smgs=yes|no         (with --items=choose)");
  say("  --ammo-supply=scarce|normal  --critters=rp|megamod|neither");
  say("  --animations=yes|no   --attack-cost-patch=yes|no");
  say("  --pistol-sounds=yes|no --archive=remove|keep");
  say("  --again               the choices of the last install here");
  say("TOLM preview CHOICES    what that install would do; changes nothing");
  say("TOLM status             what is installed here, and whether it works");
  say("TOLM uninstall          undoes the install");
  say("Exit status (install with choices, preview, status): 0 done,");
  say("2 wrong choices or options (nothing changed), 3 not started here (no");
  say("Fallout2.exe, or another installer at work), 4 a step failed.");
}
