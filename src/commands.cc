#include "commands.h"

#include "console.h"
#include "copy_plan.h"
#include "support_log.h"
#include "undo_record.h"

static constexpr std::string_view kNotSavedLine =
    "The originals cannot be saved in TOLMBack, so this copy was not made.";

static void (*command_planner)(std::string_view line) = nullptr;

void set_command_planner(void (*planner)(std::string_view line)) {
  command_planner = planner;
}

void run_command(std::string_view line) {
  if (command_planner != nullptr) {
    command_planner(line);
    return;
  }
  // While the install keeps its record, each copy into a folder is noted
  // there before and after it runs, with the originals it overwrites.
  CopyPlan plan;
  bool recorded =
      undo_record_state() != RecordOpen::not_yet && plan_copy(line, plan);
  if (recorded && !record_copy_before(plan)) {
    say(kNotSavedLine);
    note_step_failed();
    log_command(line, false);
    return;
  }
  int failures = step_failures();
  run_command_line(line);
  log_command(line, step_failures() == failures);
  if (recorded)
    record_copy_after(plan);
}
