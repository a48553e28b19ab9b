#include "commands.h"

#include <filesystem>
#include <initializer_list>
#include <unordered_set>

#include "console.h"
#include "copy_plan.h"
#include "file_look.h"
#include "fingerprint.h"
#include "fold_case.h"
#include "install_state.h"
#include "new_file.h"
#include "paths.h"
#include "support_log.h"
#include "undo_record.h"

// Tries in all of a line that did not run. Nothing ran, so trying again is
// safe; the failed try's own message, if any, stays on the screen.
static constexpr int kTries = 3;

static constexpr std::string_view kAllFiles = "\\*.*";

// The installer's lines for a command line that did not do its work; each
// "{}" takes a path or a count, in order.
static constexpr std::string_view kNotSavedLine =
    "The originals cannot be saved in TOLMBack, so this copy was not made.";
static constexpr std::string_view kNotStartedLine =
    "The copy of {} could not be started, so it was not made.";
static constexpr std::string_view kNotCompleteLine =
    "The copy of {} is not complete: {} file(s) were not copied.";
static constexpr std::string_view kNoFolderLine =
    "The folder {} cannot be made, so the copy of {} was not made.";
static constexpr std::string_view kNotRemovedLine =
    "The folder {} could not be removed.";
static constexpr std::string_view kNotDeletedLine =
    "The file {} could not be deleted.";
static constexpr std::string_view kCaseTwinLine =
    "The folders {} and {} differ only in letter case; the installer uses {}.";
static constexpr std::string_view kFileTwinLine =
    "The files {} and {} differ only in letter case; the installer copies {}.";

static std::string fill(std::string_view text,
                        std::initializer_list<std::string_view> values) {
  std::string filled;
  auto value = values.begin();
  for (size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, 2, "{}") == 0 && value != values.end()) {
      filled += *value++;
      ++at;
    } else {
      filled += text[at];
    }
  }
  return filled;
}

// What a copy line copies, as the player knows it: its source folder, or
// its one source file.
static std::string_view copy_source(
    const std::vector<std::string_view>& words) {
  if (words.size() < 2)
    return {};
  std::string_view source = words[1];
  if (source.size() > kAllFiles.size() &&
      source.substr(source.size() - kAllFiles.size()) == kAllFiles)
    source.remove_suffix(kAllFiles.size());
  return source;
}

std::string_view removed_by(const std::vector<std::string_view>& words) {
  std::string command = words.empty() ? std::string() : fold_case(words[0]);
  if (command == "rd" && words.size() == 4)
    return words[3];
  if (command == "del" && words.size() == 2)
    return words[1];
  return {};
}

static bool is_gone(std::string_view windows_path) {
  return entry_kind(game_path(windows_path)) == EntryKind::absent;
}

// Makes the folders a one-file copy goes into, which the record has noted,
// never through a link that leads out of the game folder.
static bool make_new_folders(const CopyPlan& plan) {
  return make_folders(plan.destination_folder);
}

// What the targets that the copy may leave out hold before it.
static std::vector<Contents> before_skippable(const CopyPlan& plan) {
  std::vector<Contents> before;
  for (size_t i : plan.may_skip)
    before.push_back(
        contents_of(plan.destination_folder / name_path(plan.names[i])));
  return before;
}

// Counts the planned targets that are not there with their source's
// content after the copy (one the copy may leave out may also be as it
// was), and tells the record what each holds. A fingerprint the built-in
// layer told is of the source's bytes it copied there; the system's XCOPY
// leaves each target to be read once, and the sources are not read again.
static int count_missed(const CopyPlan& plan,
                        CommandResult& result,
                        const std::vector<Contents>& skippable_before) {
  int missed = 0;
  size_t next_skippable = 0;
  for (size_t i = 0; i < plan.names.size(); ++i) {
    const std::string& name = plan.names[i];
    const Contents* before = nullptr;
    if (next_skippable < plan.may_skip.size() &&
        plan.may_skip[next_skippable] == i)
      before = &skippable_before[next_skippable++];
    auto told = result.copied.find(name);
    if (told != result.copied.end()) {
      record_copied(name, told->second);
      result.copied.erase(told);
      continue;
    }
    Contents now = contents_of(plan.destination_folder / name_path(name));
    if (now.file)
      record_copied(name, now.print);
    // Copied when the target holds what the plan read of its source (the
    // fingerprint the record named before the line); a source the plan
    // could not read is read now.
    std::uint64_t source = plan.source_prints[i];
    bool copied =
        now.file &&
        (plan.source_read[i] ||
         fingerprint_file(plan.source_folder / name_path(plan.source_names[i]),
                          source)) &&
        source == now.print;
    bool left_out = before != nullptr && (before->absent || before->file) &&
                    holds(now, before->absent, before->print);
    if (!copied && !left_out)
      ++missed;
  }
  return missed;
}

// Runs a line, and again while it did not start, up to kTries in all.
static CommandResult run_with_retries(std::string_view line,
                                      const CopyPlan* plan = nullptr) {
  CommandResult result;
  for (int tries = 0; tries < kTries && !result.ran; ++tries)
    result = run_command_line(line, plan);
  return result;
}

static CommandResult not_run(std::string failure) {
  CommandResult result;
  result.failure = std::move(failure);
  return result;
}

// Says, once a run for each, which of two folders that differ only in
// letter case the copies go into: Windows would take them for one.
static void say_case_twin(const CopyPlan& plan) {
  static std::unordered_set<std::string>& told =
      *new std::unordered_set<std::string>;
  std::string used, other;
  if (plan.names.empty() ||
      !find_case_twin(plan.spelled_destination, used, other) ||
      !told.insert(fold_case(used)).second)
    return;
  say(fill(kCaseTwinLine, {used, other, used}));
}

// Says which of two source files that differ only in letter case the copy
// takes (where the command layer copies what the plan lists).
static void say_file_twins(const CopyPlan& plan) {
  if (kCopiesOddNames)
    return;
  for (const auto& [kept, left] : plan.case_twins)
    say(fill(kFileTwinLine, {kept, left, kept}));
}

// A copy into a folder: noted in the record before and after it runs (with
// the originals it overwrites), and checked after it.
static CommandResult run_planned_copy(std::string_view line,
                                      CopyPlan& plan,
                                      std::string_view source) {
  say_case_twin(plan);
  say_file_twins(plan);
  bool recorded = undo_record_state() != RecordOpen::not_yet;
  if (recorded && !record_copy_before(plan))
    return not_run(std::string(kNotSavedLine));
  if (plan.single_file && !plan.new_folders.empty() &&
      !make_new_folders(plan)) {
    if (recorded)
      record_copy_not_run(plan, line);
    return not_run(fill(kNoFolderLine, {plan.destination, source}));
  }
  if (kCopiesOddNames && plan.refused_sources > 0) {
    // The system's XCOPY would copy a file whose name no record line can
    // name: the line does not run, and nothing of it is copied.
    if (recorded)
      record_copy_not_run(plan, line);
    std::size_t all = plan.names.size() + plan.refused_sources;
    return not_run(fill(kNotCompleteLine, {source, std::to_string(all)}));
  }
  std::vector<Contents> skippable_before = before_skippable(plan);
  CommandResult result = run_with_retries(line, &plan);
  if (!result.ran) {
    if (recorded)
      record_copy_not_run(plan, line);
    result.failure = fill(kNotStartedLine, {source});
    return result;
  }
  int missed = count_missed(plan, result, skippable_before) +
               static_cast<int>(plan.refused_sources);
  if (recorded)
    record_copy_after(plan);
  if (missed > 0)
    result.failure = fill(kNotCompleteLine, {source, std::to_string(missed)});
  return result;
}

static CommandResult run_unplanned(std::string_view line,
                                   const std::vector<std::string_view>& words,
                                   const std::string& command) {
  CommandResult result = run_with_retries(line);
  if (std::string_view removed = removed_by(words); !removed.empty()) {
    if (!is_gone(removed))
      result.failure =
          fill(command == "rd" ? kNotRemovedLine : kNotDeletedLine, {removed});
  } else if (!result.ran && command == "xcopy") {
    result.failure = fill(kNotStartedLine, {copy_source(words)});
  }
  return result;
}

static void (*command_planner)(std::string_view line) = nullptr;

void set_command_planner(void (*planner)(std::string_view line)) {
  command_planner = planner;
}

CommandResult run_command(std::string_view line) {
  if (command_planner != nullptr) {
    command_planner(line);
    CommandResult planned;
    planned.ran = true;
    return planned;
  }
  log_before_command();
  std::vector<std::string_view> words = command_words(line);
  std::string command = words.empty() ? std::string() : fold_case(words[0]);
  CopyPlan plan;
  CommandResult result = plan_copy(line, plan, nullptr, kCopiesFromPlan)
                             ? run_planned_copy(line, plan, copy_source(words))
                             : run_unplanned(line, words, command);
  // The final "q" keeps the archive for another try.
  if (command == "xcopy" && !result.failure.empty())
    install_state().copy_not_made = true;
  // A scripted install ends with its own status when a line failed.
  if (!result.failure.empty())
    note_step_failed();
  log_command(line, result);
  result.copied.clear();
  return result;
}

void say_done_unless_failed(const std::vector<CommandResult>& results) {
  bool failed = false;
  for (const CommandResult& result : results) {
    if (!result.failure.empty()) {
      say(result.failure);
      failed = true;
    }
  }
  if (failed)
    say_blank();
  else
    say_done();
}

void say_done_unless_failed(const CommandResult& result) {
  if (result.failure.empty())
    say_done();
  else
    say_failed(result.failure);
}

void say_blank_unless_failed(const CommandResult& result) {
  if (result.failure.empty())
    say_blank();
  else
    say_failed(result.failure);
}
