// The tests' runner starts a run under Wine again only when Wine could not
// start it: a stand-in for Wine that fails its first starts as Wine's own
// start-up does, or otherwise, then runs the program.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "run_program.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kMapFailed =
    "wine: failed to map the shared user data: c0000018";

struct RestartCase {
  const char* name;
  // How many starts fail, and what each failing one does (shell commands).
  int failing;
  std::string fails_so;
  // How many starts there were, and how the last one ended.
  int starts;
  std::string output;
  int exit_status;
};

TEST(RunnerTest, StartsAgainOnceOnlyWhenWineCouldNotStartTheRun) {
  const RestartCase cases[] = {
      {"a start-up failure", 1, "echo '" + kMapFailed + "' >&2; exit 1", 2,
       "the program ran\n", 0},
      {"the error channel's lines, with the process's number", 1,
       "echo '0024:err:virtual:map_view out of memory' >&2; echo '" +
           kMapFailed + "' >&2; exit 1",
       2, "the program ran\n", 0},
      {"a start-up failure twice", 2, "echo '" + kMapFailed + "' >&2; exit 1",
       2, kMapFailed + "\n", 1},
      {"a line of the program's before it", 1,
       "echo 'TOLM'; echo '" + kMapFailed + "' >&2; exit 1", 1,
       "TOLM\n" + kMapFailed + "\n", 1},
      {"another status", 1, "echo '" + kMapFailed + "' >&2; exit 3", 1,
       kMapFailed + "\n", 3},
      {"an exception in a program that had started", 1,
       "echo 'wine: Unhandled page fault on read access to 00000000' >&2; "
       "exit 1",
       1, "wine: Unhandled page fault on read access to 00000000\n", 1},
      {"nothing printed (Wine's error channel silenced)", 1, "exit 1", 2,
       "the program ran\n", 0},
      {"nothing printed twice", 2, "exit 1", 2, "", 1},
      {"nothing printed, another status", 1, "exit 2", 1, "", 2},
  };
  for (const RestartCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const fs::path starts = scratch.path() / "starts";
    const fs::path runner = scratch.path() / "wine.sh";
    write_file(runner, "n=$(cat '" + starts.string() +
                           "' 2>/dev/null || echo 0)\n"
                           "echo $((n + 1)) >'" +
                           starts.string() + "'\nif [ \"$n\" -lt " +
                           std::to_string(c.failing) + " ]; then " +
                           c.fails_so + "; fi\nexec \"$@\"\n");
    setenv("TOLM_RUNNER", ("sh " + runner.string()).c_str(), 1);
    RunOptions options;
    options.program = "echo";
    options.args = {"the program ran"};

    RunResult run = run_installer_in(scratch.path(), options);
    unsetenv("TOLM_RUNNER");

    EXPECT_EQ(std::to_string(c.starts) + "\n", read_file(starts));
    EXPECT_EQ(c.output, run.output);
    EXPECT_EQ(c.exit_status, run.exit_status);
  }
}

}  // namespace
