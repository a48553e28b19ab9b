#include "commands.h"

#include "console.h"
#include "copy_plan.h"
#include "undo_record.h"

static constexpr std::string_view kNotSavedLine =
    "The originals cannot be saved in TOLMBack, so this copy was not made.";

void run_command(std::string_view line) {
  // While the install keeps its record, each copy into a folder is noted
  // there before and after it runs, with the originals it overwrites.
  CopyPlan plan;
  bool recorded =
      undo_record_state() != RecordOpen::not_yet && plan_copy(line, plan);
  if (recorded && !record_copy_before(plan)) {
    say(kNotSavedLine);
    return;
  }
  run_command_line(line);
  if (recorded)
    record_copy_after(plan);
}
