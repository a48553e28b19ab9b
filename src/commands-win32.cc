#include "commands.h"

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "at_once.h"
#include "beneath-win32.h"
#include "console.h"
#include "copy_plan.h"
#include "file_copy.h"
#include "file_look.h"
#include "file_move.h"
#include "file_names.h"
#include "file_read.h"
#include "file_remove-win32.h"
#include "file_remove.h"
#include "file_sync.h"
#include "file_times.h"
#include "file_write.h"
#include "new_file.h"
#include "paths.h"

// The job every command processor runs in, with whatever it starts. The
// system closes the job's one handle when the installer ends, however it
// ends, and the job then ends all of them: no copy goes on behind a killed
// installer. Null when no job could be made; the commands then run
// without one.
static HANDLE command_job() {
  static const HANDLE job = [] {
    HANDLE made = CreateJobObjectW(nullptr, nullptr);
    if (made == nullptr)
      return made;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation,
                                 &limits, sizeof limits)) {
      CloseHandle(made);
      return HANDLE{nullptr};
    }
    return made;
  }();
  return job;
}

// The command processor: %ComSpec%, as the system names it, or cmd.exe.
static std::wstring command_processor() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = GetEnvironmentVariableW(L"ComSpec", path.data(),
                                         static_cast<DWORD>(path.size()));
  if (length >= path.size()) {
    path.resize(length);
    length = GetEnvironmentVariableW(L"ComSpec", path.data(),
                                     static_cast<DWORD>(path.size()));
  }
  if (length == 0 || length >= path.size())
    return L"cmd.exe";
  path.resize(length);
  return path;
}

// The standard handle `which`, made inheritable so that the command writes
// to the same console or pipe and reads the same input.
static HANDLE shared_standard_handle(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return handle;
}

// The system's XCOPY reads the sources itself.
const bool kCopiesFromPlan = false;

// The nearest part of `folder` that is there: the folder itself, or the
// one that XCOPY /I would make the missing rest in.
static std::filesystem::path nearest_there(std::filesystem::path folder) {
  while (!folder.empty() && entry_kind(folder) == EntryKind::absent)
    folder = folder.parent_path();
  return folder;
}

// The command processor follows every link it meets (under Wine the Unix
// links of a game folder kept on Linux, as an archive unpacked there may
// hold), so before it walks what a line names, the installer looks at
// every folder and file there by its final path: a link is removed as
// itself; what stays (a Unix link under Wine), or leads out of the game
// folder, keeps the line from running. `gone`: the line has nothing left
// to do.
static bool may_hand_over(std::string_view line,
                          const CopyPlan* plan,
                          bool& gone) {
  std::vector<std::string_view> words = command_words(line);
  std::string command = words.empty() ? std::string() : fold_case(words[0]);
  if (std::string_view removed = removed_by(words); !removed.empty()) {
    std::filesystem::path top = game_path(removed);
    if (!clear_links_in_tree(top))
      return false;
    gone = entry_kind(top) == EntryKind::absent;
    return true;
  }
  if (command != "xcopy" || plan == nullptr)
    return true;
  // Where the copy writes: its folder (or the part of it there) and each
  // target that is there, none through a link or a second name.
  const std::filesystem::path& folder = plan->destination_folder;
  std::filesystem::path there = nearest_there(folder);
  if (!there.empty() && !is_below_game_folder(there))
    return false;
  for (const std::string& name : plan->names) {
    if (leads_out_of_game_folder(folder / name_path(name)))
      return false;
  }
  return true;
}

CommandResult run_command_line(std::string_view line, const CopyPlan* plan) {
  // The command writes to the same console: our lines come first.
  flush_console();
  CommandResult result;
  bool gone = false;
  if (!may_hand_over(line, plan, gone) || gone) {
    // Not handed over: the line ran as far as the installer let it, and
    // the check after it tells what is left.
    result.ran = true;
    result.exit_code = gone ? 0 : 1;
    return result;
  }
  std::wstring processor = command_processor();
  // The installer's lines are ASCII.
  std::wstring command =
      L"\"" + processor + L"\" /c " + std::wstring(line.begin(), line.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = shared_standard_handle(STD_INPUT_HANDLE);
  startup.hStdOutput = shared_standard_handle(STD_OUTPUT_HANDLE);
  startup.hStdError = shared_standard_handle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  // Started held, so that it is in the job before it can start anything.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED, nullptr, nullptr, &startup, &started))
    return result;
  HANDLE job = command_job();
  if (job != nullptr)
    AssignProcessToJobObject(job, started.hProcess);
  ResumeThread(started.hThread);
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD exit_code = 0;
  if (GetExitCodeProcess(started.hProcess, &exit_code)) {
    result.exit_code = exit_code;
    result.ran = exit_code != kProgramNotStarted;
  } else {
    // It ran; how it ended is not known.
    result.ran = true;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return result;
}
