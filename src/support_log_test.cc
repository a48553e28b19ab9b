#include "support_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commands.h"
#include "console.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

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
  for (int i = 0; i < 100000; ++i)
    log_command(kCopy, failed);
  write_support_log();
  set_console_quiet(false);

  std::string log = read_file("TOLMBack/log.txt");
  EXPECT_EQ(0u, log.rfind("=== TOLM ", 0)) << log.substr(0, 200);
  EXPECT_NE(std::string::npos,
            log.find("[command] RD /S /Q waa -> done (exit code 0)\n"));
  EXPECT_NE(std::string::npos,
            log.find("[command] cls -> did not run, passed over\n"));
  EXPECT_NE(std::string::npos, log.find("[command] " + kCopy + " -> failed: " +
                                        failed.failure + " (exit code 4)\n"));
  EXPECT_LT(log.size(), 600u * 1024);
  EXPECT_EQ(1u, count_of(log,
                         "[log] The rest of this run's commands are "
                         "left out.\n"));
}

}  // namespace
