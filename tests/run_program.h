#ifndef TOLM_TESTS_RUN_PROGRAM_H_
#define TOLM_TESTS_RUN_PROGRAM_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// How to start the installer under test for one run.
struct RunOptions {
  // Arguments after the program's name; the installer wants one.
  std::vector<std::string> args = {"install"};
  // Everything the player types; standard input ends after it.
  std::string input;
  // Run as the unprivileged user nobody (permission tests).
  bool as_nobody = false;
  // A file size limit in bytes for the run (RLIMIT_FSIZE).
  std::optional<long long> file_size_limit;
  // Ignore SIGXFSZ, so that a write past the limit fails with EFBIG instead
  // of ending the run.
  bool ignore_file_size_signal = false;
  // Seconds before the run is stopped as hanging.
  int timeout_seconds = 60;
  // Asked again and again while the run goes on (at least every 50 µs), with
  // the output so far; the run is killed with SIGKILL once it says true.
  std::function<bool(const std::string& output)> kill_when;
};

struct RunResult {
  // Standard output and error as one stream, line breaks as "\n".
  std::string output;
  // The exit status, or -1 when the run was killed or stopped.
  int exit_status = -1;
  bool timed_out = false;
};

// Starts the installer under test (TOLM_BINARY, prefixed by the words of
// TOLM_RUNNER when set, such as "wine") in `game_dir` and waits for it.
RunResult run_installer_in(const std::filesystem::path& game_dir,
                           const RunOptions& options = {});

// True when the installer under test is the Windows build under Wine.
bool running_windows_build();

#endif  // TOLM_TESTS_RUN_PROGRAM_H_
