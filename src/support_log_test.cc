/*
 * Tests the support log both in a scratch game folder and on texts built in memory. The tests on a
 * folder create TOLMBack first, because write_support_log() appends only where it exists, then
 * call start_support_log(), log_command() and write_support_log() in that order and read log.txt
 * back. The trimming test calls trimmed_support_log() directly, so it can compare the whole
 * result. The console is set quiet before the commands are logged and set back afterwards.
 */
#include "support_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commands.h"
#include "console.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Matches are counted without overlap, since the search goes on behind each one: "aa" counts once
// in "aaa". An empty `part` would be found at the same place forever, so it must hold something.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// Each command's outcome is told as the checks after it found it; a run
// of endless restarts keeps the start of its log, not all of it in
// memory.
TEST(SupportLogTest, TellsEachOutcomeAndStaysBounded) {
  ScratchDir game;
  game.enter();
  fs::create_directory("TOLMBack");
  start_support_log("install");
  set_console_quiet(true);
  CommandResult done;
  done.ran = true;
  log_command("RD /S /Q waa", done);
  // Left at its defaults, as a command that was not run at all.
  CommandResult not_run;
  log_command("cls", not_run);
  CommandResult failed;
  failed.ran = true;
  failed.exit_code = 4;
  failed.failure =
      "The copy of waa\\all is not complete: 2 file(s) were not "
      "copied.";
  const std::string kCopy =
      "XCOPY waa\\all\\*.* data\\proto\\items /K /I /Q /R /Y";
  // Each of these lines takes over 100 bytes, so all of them would come to more than 10 MB.
  for (int i = 0; i < 100000; ++i)
    log_command(kCopy, failed);
  write_support_log();
  set_console_quiet(false);

  std::string log = read_file("TOLMBack/log.txt");
  // rfind() from position 0 can match only at the very start, so this is a "starts with" check.
  EXPECT_EQ(0u, log.rfind("=== TOLM ", 0)) << log.substr(0, 200);
  EXPECT_NE(std::string::npos,
            log.find("[command] RD /S /Q waa -> done (exit code 0)\n"));
  EXPECT_NE(std::string::npos,
            log.find("[command] cls -> did not run, passed over\n"));
  EXPECT_NE(std::string::npos, log.find("[command] " + kCopy + " -> failed: " +
                                        failed.failure + " (exit code 4)\n"));
  // Well below kSupportLogAtMost, so it checks the bound on a single run's log and not the
  // trimming of older runs.
  EXPECT_LT(log.size(), 600u * 1024);
  EXPECT_EQ(1u, count_of(log,
                         "[log] The rest of this run's commands are "
                         "left out.\n"));
}

// Older runs are dropped whole, newest kept, and the top line counts every
// run dropped so far.
TEST(SupportLogTest, TrimKeepsTheNewestRuns) {
  auto run_of = [](int n, std::size_t size) {
    std::string run =
        "=== TOLM 2.1c install, run " + std::to_string(n) + " ===\n";
    // Pads the run to exactly `size` bytes, its last line break included: run 1 at 100 bytes is a
    // heading of 33, 66 times "x" and "\n". A `size` not above the heading's length would wrap the
    // subtraction.
    run += std::string(size - run.size() - 1, 'x') + "\n";
    return run;
  };
  // 1200 KB in all, over the limit of 1024 KB. With no room asked for, dropping one run is enough
  // (800 KB); with 520 KB asked for, only 504 KB remain, which hold one run.
  std::string three =
      run_of(1, 400 * 1024) + run_of(2, 400 * 1024) + run_of(3, 400 * 1024);
  struct TrimCase {
    const char* what;
    std::string old;
    std::size_t room;
    std::string expected;
  };
  const TrimCase cases[] = {
      {"fits", run_of(1, 100), 1000, run_of(1, 100)},
      {"one run too many", three, 0,
       "[log] 1 older run(s) were dropped to keep this log small.\n" +
           run_of(2, 400 * 1024) + run_of(3, 400 * 1024)},
      {"room for a whole run", three, 520 * 1024,
       "[log] 2 older run(s) were dropped to keep this log small.\n" +
           run_of(3, 400 * 1024)},
      {"counted on from before",
       "[log] 5 older run(s) were dropped to keep this log small.\n" + three,
       520 * 1024,
       "[log] 7 older run(s) were dropped to keep this log small.\n" +
           run_of(3, 400 * 1024)},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string trimmed = trimmed_support_log(c.old, c.room);
    EXPECT_EQ(c.expected.size(), trimmed.size());
    // Compared inside EXPECT_TRUE, so that a failure prints the first 100 characters and not two
    // texts of several hundred KB.
    EXPECT_TRUE(c.expected == trimmed) << trimmed.substr(0, 100);
    EXPECT_LE(trimmed.size() + c.room, kSupportLogAtMost);
  }
}

// Across many runs the log stays within its bound and keeps the newest.
TEST(SupportLogTest, ManyRunsStayBounded) {
  ScratchDir game;
  game.enter();
  fs::create_directory("TOLMBack");
  set_console_quiet(true);
  CommandResult done;
  done.ran = true;
  const std::string kLine(1000, 'c');
  // Each run logs a little over 100 KB, so the 60 runs come to about 6 MB and only the last few
  // can stay.
  for (int run = 0; run < 60; ++run) {
    start_support_log("uninstall");
    for (int i = 0; i < 100; ++i)
      log_command(kLine + std::to_string(run), done);
    write_support_log();
    EXPECT_LE(fs::file_size("TOLMBack/log.txt"), kSupportLogAtMost);
  }
  set_console_quiet(false);
  std::string log = read_file("TOLMBack/log.txt");
  EXPECT_EQ(0u, log.rfind("[log] ", 0)) << log.substr(0, 100);
  // The number kept is counted and not fixed here, so the check holds for any length of the
  // headings: 10 runs kept would need a top line that says 50.
  std::size_t kept = count_of(log, "=== TOLM ");
  EXPECT_EQ(0u, log.find("[log] " + std::to_string(60 - kept) +
                         " older run(s) were dropped"));
  // The run's number ends each command line, so this text comes from the last run.
  EXPECT_NE(std::string::npos, log.find(kLine + "59 -> done"));
  // (How many steps failed depends on the tests before this one.)
  EXPECT_EQ(kept, count_of(log, "=== end of the run: "));
}

}  // namespace
