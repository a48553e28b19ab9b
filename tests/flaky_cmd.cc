// A stand-in command processor for the tests of TOLM.EXE under Wine: it
// fails the starts that start_faults.h names, as the real one can fail
// (Wine's start-up of cmd.exe or of the program it starts dies, one time in
// thousands), and hands every other line to the real cmd.exe.
//
//   tolm_flaky_cmd.exe --start PROGRAM ARGS...
//     starts PROGRAM (TOLM.EXE) with ComSpec naming this stand-in, or the
//     value of TOLM_FLAKY_COMSPEC when set (a program that is not there, so
//     that no start of the command processor succeeds), waits for it and
//     ends with its exit code. Wine sets ComSpec from its registry, whatever
//     the environment says, so the test cannot set it from outside.
//   tolm_flaky_cmd.exe /c LINE
//     what TOLM.EXE starts: a failing start ends at once with the exit code
//     9009 that cmd gives when it cannot start the program a line names,
//     printing nothing; any other start runs LINE through the real cmd.exe
//     and ends with its exit code.

#include <windows.h>

#include <string>

#include "start_faults.h"

static constexpr DWORD kProgramNotStarted = 9009;
static constexpr wchar_t kStartOption[] = L"--start ";

// The command line after the program's own name (quoted or not) and the
// blanks after it.
static std::wstring arguments() {
  std::wstring line = GetCommandLineW();
  size_t at = 0;
  if (!line.empty() && line[0] == L'"') {
    at = line.find(L'"', 1);
    at = at == std::wstring::npos ? line.size() : at + 1;
  } else {
    at = line.find_first_of(L" \t");
    if (at == std::wstring::npos)
      at = line.size();
  }
  while (at < line.size() && (line[at] == L' ' || line[at] == L'\t'))
    ++at;
  return line.substr(at);
}

static HANDLE inherited(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return handle;
}

// Runs `command` with this process's standard handles and returns its exit
// code, or the code for a program that could not be started.
static DWORD run(std::wstring command) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inherited(STD_INPUT_HANDLE);
  startup.hStdOutput = inherited(STD_OUTPUT_HANDLE);
  startup.hStdError = inherited(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &started))
    return kProgramNotStarted;
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD code = kProgramNotStarted;
  GetExitCodeProcess(started.hProcess, &code);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return code;
}

static std::wstring own_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(),
                                      static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

static std::wstring system_cmd() {
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, length) + L"\\cmd.exe";
}

int main() {
  std::wstring rest = arguments();
  if (rest.compare(0, std::size(kStartOption) - 1, kStartOption) == 0) {
    std::wstring processor = own_path();
    wchar_t named[MAX_PATH];
    DWORD length =
        GetEnvironmentVariableW(L"TOLM_FLAKY_COMSPEC", named, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
      processor.assign(named, length);
    SetEnvironmentVariableW(L"ComSpec", processor.c_str());
    return static_cast<int>(run(rest.substr(std::size(kStartOption) - 1)));
  }
  if (this_start_fails())
    return static_cast<int>(kProgramNotStarted);
  return static_cast<int>(run(L"\"" + system_cmd() + L"\" " + rest));
}
