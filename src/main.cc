#include "main.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "banner.h"
#include "choices.h"
#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "dialogue.h"
#include "exit_status.h"
#include "file_look.h"
#include "file_read.h"
#include "game_files.h"
#include "install_state.h"
#include "json_error.h"
#include "paths.h"
#include "preview.h"
#include "record_reader.h"
#include "scripted_request.h"
#include "status.h"
#include "support_log.h"
#include "undo_record.h"
#include "uninstall.h"

bool check_start_conditions(int argc, char** /*argv*/) {
  if (argc < 2) {
    say("Please do not run TOLM.EXE directly, run INSTALL.BAT instead!");
    run_command("pause");
    return false;
  }
  if (game_exe_opens()) {
    // The record of what this install changes; one installer at a time,
    // and none over a record it cannot go by.
    switch (open_undo_record()) {
      case RecordOpen::busy:
        say(kOtherInstallerLine);
        break;
      case RecordOpen::damaged:
        for (const std::string& line : record_refusal())
          say(line);
        break;
      default:
        return true;
    }
    say_blank();
    return false;
  }
  for (std::string_view line : kExtractLines)
    say(line);
  say_blank();
  return false;
}

// At the end of an install, however it ends: its log goes into TOLMBack,
// when the run recorded anything there (the record keeps its answers).
static void finish_install_record() {
  if (run_recorded())
    write_support_log();
}

// The passes of the dialogue, or the one pass of a scripted install. A
// scripted install whose archive is not here stops with `refusal` once the
// installer has started, before anything is asked; `refused` tells it.
static void run_passes(int argc,
                       char** argv,
                       const std::string& refusal = {},
                       bool* refused = nullptr) {
  InstallState& state = install_state();
  bool finishing = false;
  do {
    state.restart_requested = false;
    run_command("cls");
    show_banner();
    if (!check_start_conditions(argc, argv))
      break;
    if (!refusal.empty()) {
      say(refusal);
      say_blank();
      *refused = true;
      break;
    }
    if (!finishing) {
      // Runs before the record is let go at the process's end.
      std::atexit(finish_install_record);
      finishing = true;
    }
    run_dialogue_pass();
  } while (state.restart_requested);
}

// Whether a scripted install could not start here whatever its choices:
// no Fallout2.exe, another installer holds the folder's lock, or the record
// cannot be gone by.
static bool cannot_start_here() {
  if (readable_file(game_path(kGameExe)) != Readable::yes)
    return true;
  // Without TOLMBack nothing stands in the way; none is made to find out,
  // nor a lock file (only one that is there can be held).
  if (entry_kind(game_path(std::string(kUndoFolder))) == EntryKind::absent)
    return false;
  if (entry_kind(game_path(std::string(kUndoFolder) + "\\lock")) ==
      EntryKind::file) {
    RecordOpen opened = open_undo_record();
    return opened == RecordOpen::busy || opened == RecordOpen::damaged;
  }
  std::string damage;
  RecordReading reading = check_undo_record(damage);
  return reading != RecordReading::readable && reading != RecordReading::empty;
}

// The status of a scripted install that did not start.
static int not_started_status() {
  return undo_record_state() == RecordOpen::damaged ? kExitRecordUnusable
                                                    : kExitNotStarted;
}

// An install that asks nothing: the dialogue's one pass, each question
// answered from the checked choices.
static int run_scripted_install(const Request& request, int argc, char** argv) {
  std::string letters, error;
  bool keeps_archive = false;
  Choices choices;
  if (!resolve_choices(request, choices, letters, keeps_archive, error)) {
    // The last install's choices are read only where an install could
    // start: elsewhere the start's own line says why not.
    if (!request.again || !cannot_start_here()) {
      say_bad_request(error);
      return kExitBadChoices;
    }
    run_passes(argc, argv);
    flush_console();
    return not_started_status();
  }
  // The copies' sources, before anything changes.
  std::string missing = missing_sources_line(choices);
  set_scripted_answers(letters);
  set_archive_kept(keeps_archive);
  // An install refused for a missing archive changes nothing, its log
  // included.
  if (missing.empty())
    start_support_log("install");
  bool refused = false;
  run_passes(argc, argv, missing, &refused);
  flush_console();
  if (refused || (undo_record_state() != RecordOpen::opened &&
                  undo_record_state() != RecordOpen::failed))
    return not_started_status();
  return any_step_failed() ? kExitStepFailed : kExitDone;
}

int run_installer(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  Request request;
  std::string error;
  int status = kExitDone;
  if (!read_command_line(args, request, error)) {
    if (request.json) {
      status = print_json_error(JsonError::bad_option, error);
    } else {
      say_bad_request(error);
      status = kExitBadChoices;
    }
  } else if (request.word == Word::help) {
    show_help();
  } else if (request.word == Word::version) {
    show_version();
  } else if (request.word == Word::uninstall) {
    start_support_log("uninstall");
    status = run_uninstall(request);
  } else if (request.word == Word::status) {
    status = run_status(request.json);
  } else if (request.word == Word::preview) {
    status = run_preview(request);
  } else if (request.word == Word::install) {
    status = run_scripted_install(request, argc, argv);
  } else {
    start_support_log("install");
    run_passes(argc, argv);
  }
  // The dialogue ends with 0 whatever happened; a launcher's command tells
  // that what it said did not all get written, whatever else it did.
  bool told_by_status =
      request.word != Word::dialogue && request.word != Word::uninstall;
  if (!console_output_whole() && told_by_status)
    status = kExitOutputFailed;
  return status;
}

int main(int argc, char** argv) {
  init_console();
  return run_installer(argc, argv);
}
