#ifndef TOLM_TESTS_RUN_PROGRAM_H_
#define TOLM_TESTS_RUN_PROGRAM_H_

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform_helpers.h"

// Where the installer's standard input comes from.
enum class InputFrom {
  script,    // RunOptions::input, then the end of input
  dev_null,  // the null device
  closed,    // nothing: descriptor 0 is closed
};

// How to start the installer under test for one run.
struct RunOptions {
  // The program to start in place of the installer, under the same runner
  // (the Windows build's "cmd" for a batch file); empty for the installer.
  std::string program;
  // Arguments after the program's name; the installer wants one.
  std::vector<std::string> args = {"install"};
  // Everything the player types; standard input ends after it.
  std::string input;
  // Run as the unprivileged user nobody (permission tests). Under Wine the
  // run uses the prefix named by TOLM_NOBODY_WINEPREFIX, which nobody owns.
  bool as_nobody = false;
  // A file size limit in bytes for the run (RLIMIT_FSIZE).
  std::optional<long long> file_size_limit;
  // Ignore SIGXFSZ, so that a write past the limit fails with EFBIG instead
  // of ending the run.
  bool ignore_file_size_signal = false;
  // Seconds before the run is stopped as hanging.
  int timeout_seconds = 60;
  InputFrom input_from = InputFrom::script;
  // Files that standard output and standard error go to instead of the
  // output (such as "/dev/full"), each when not empty.
  std::string stdout_to;
  std::string stderr_to;
  // Measure the installer's peak resident memory (RunResult::max_rss_kb),
  // by starting it through GNU time.
  bool measure_memory = false;
  // At most this many bytes of the output are kept from its start, and as
  // many from its end (RunResult::output_tail), for runs that print a lot.
  std::size_t output_kept = std::string::npos;
  // Asked again and again while the run goes on (at least every 50 µs), with
  // the output so far; the run is killed with SIGKILL once it says true.
  std::function<bool(const std::string& output)> kill_when;
  // Standard output into the file of this absolute path (made, or emptied;
  // "/dev/full"), not into the run's output, which then holds standard
  // error alone.
  std::string output_file;
  // Standard output into a pipe whose reading end was closed before the
  // run, with SIGPIPE ignored: every write to it fails (EPIPE).
  bool output_pipe_closed = false;
  // Standard error apart, in RunResult::errors, and not in the output.
  bool errors_apart = false;
  // With kill_when: the SIGKILL goes to the installer's own process alone,
  // and this is called once that has ended, with the installer's process
  // group, before what is left of the group (whatever the installer started
  // and did not take with it) is killed too.
  std::function<void(int process_group)> after_kill;
};

struct RunResult {
  // Standard output and error as one stream, line breaks as "\n".
  std::string output;
  // Standard error, when RunOptions::errors_apart.
  std::string errors;
  // The end of the output, as long as `output` at most.
  std::string output_tail;
  // All bytes and line breaks the run printed, as they came.
  long long output_bytes = 0;
  long long output_lines = 0;
  // The exit status, or -1 when the run was killed or stopped.
  int exit_status = -1;
  bool timed_out = false;
  // The run's wall-clock time, and the installer's peak resident memory in
  // kilobytes when it was measured (else 0).
  double seconds = 0;
  long max_rss_kb = 0;
};

// Starts the installer under test (TOLM_BINARY, prefixed by the words of
// TOLM_RUNNER when set, such as "wine64") in `game_dir` and waits for it.
// A run as nobody starts a copy of the program that nobody can reach.
// Under Wine a run is started again, once, when Wine could not start it
// (died_in_wine_start_up): the first try printed nothing but Wine's own
// start-up failure lines (or nothing at all) and ended with status 1, so
// none of the program ran and the folder is as it was. Any other run, one
// that printed a line of the program's or ended otherwise, is never
// repeated: its result, a failure included, is the test's.
RunResult run_installer_in(const std::filesystem::path& game_dir,
                           const RunOptions& options = {});

// The status a run with these arguments must end with, by what it said:
// 0 for the dialogue; for an uninstall, the status of its outcome (0 when
// it says the game is as it was or there is nothing to undo, 3 for another
// installer at work, 4 when it left something or was answered "n", 5 for
// a record it cannot use, 6 when something could not be changed, locked
// or read, 7 when no answer came).
int expected_status(const std::vector<std::string>& args,
                    const std::string& output);

// A run of the installer with the arguments and typed input given (as the
// user nobody when `as_nobody`) that is expected to end, with the status
// its lines tell (expected_status), as every dialogue and uninstall does;
// a run that does not is a failure of the calling test.
RunResult run_expecting_success(const std::filesystem::path& game_dir,
                                const std::vector<std::string>& args,
                                const std::string& input,
                                bool as_nobody = false);

// Whether a run under Wine died in Wine's own start-up, before any code of
// the program ran (about one start in 5,000, when the new process's heap
// covers an address Wine needs): it ended with status 1, and all it printed
// were Wine's start-up failure lines, such as "wine: failed to map the
// shared user data: c0000018", or nothing at all, since the tests silence
// Wine's error channel (WINEDEBUG=-all), where most of those lines go. The
// installer prints its banner before it touches anything, so such a run
// changed nothing. The one rule for starting a run again, in
// run_installer_in and the tests' background runs alike.
bool died_in_wine_start_up(const std::string& output, int exit_status);

// The words that start `program` (the installer under test when empty)
// under the runner of TOLM_RUNNER, when set.
std::vector<std::string> runner_words(const std::string& program = {});

// The installer under test, TOLM_BINARY (made absolute). Without it the
// test program stops at once with one line that says so, rather than run
// whatever is on the PATH.
std::string installer_under_test();

// Why no program can be run as nobody here, or an empty text when one can:
// only root can switch to nobody, and it takes setpriv. Under Wine the run
// also needs the prefix that nobody owns (made by the tests' Wine set-up).
std::string why_not_as_nobody();

// The one rule for the tests that run as nobody: skipped, with the reason,
// when that cannot be arranged. Running them as root would prove nothing.
#define SKIP_UNLESS_AS_NOBODY()                              \
  do {                                                       \
    if (std::string why = why_not_as_nobody(); !why.empty()) \
      GTEST_SKIP() << why;                                   \
  } while (0)

// Gives everything below `dir`, and `dir` itself unless `with_folder` is
// false, to nobody, as a player owns their game folder. False when one
// entry could not be given.
bool give_to_nobody(const std::filesystem::path& dir, bool with_folder = true);

// The text with each CRLF line break as "\n", as RunResult::output has
// them (the Windows build writes CRLF).
std::string crlf_to_lf(const std::string& text);

// Holds the installer's lock on `lock_file` as another installer would:
// the open file, or -1.
int hold_lock(const std::filesystem::path& lock_file);

// True when the installer under test is the Windows build under Wine.
bool running_windows_build();

#endif  // TOLM_TESTS_RUN_PROGRAM_H_
