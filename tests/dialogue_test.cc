// Whole runs of the installer in scratch game folders, with scripted input,
// checked against transcripts written by hand.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_program.h"
#include "sample_game.h"
#include "scratch_dir.h"
#include "transcript.h"

namespace fs = std::filesystem;

namespace {

#define EXPECT_TRANSCRIPT(output, expected) \
  EXPECT_EQ("", compare_transcript((output), (expected)))

TEST(StartTest, WithoutArgumentAsksForTheStarterAndPauses) {
  ScratchDir game;
  make_sample_game(game.path());
  RunOptions options;
  options.args = {};
  RunResult run = run_installer_in(game.path(), options);
  EXPECT_EQ(0, run.exit_status);
  EXPECT_TRANSCRIPT(run.output,
                    std::string(kBanner) +
                        "Please do not run TOLM.EXE directly, run INSTALL.BAT "
                        "instead!\n"
                        "<pause>\n");
}

TEST(StartTest, OutsideTheGameFolderSaysWhereToExtract) {
  ScratchDir folder;
  RunResult run = run_installer_in(folder.path());
  EXPECT_EQ(0, run.exit_status);
  EXPECT_TRANSCRIPT(run.output,
                    std::string(kBanner) +
                        "Please extract the contents of the TOLM archive\n"
                        "to the folder where Fallout2.exe is located!\n"
                        "\n");
}

TEST(StartTest, AnEmptyArgumentIsAccepted) {
  ScratchDir game;
  make_sample_game(game.path());
  RunOptions options;
  options.args = {""};
  options.input = "e\n";
  RunResult run = run_installer_in(game.path(), options);
  EXPECT_EQ(0, run.exit_status);
  EXPECT_TRANSCRIPT(run.output, std::string(kBanner) +
                                    "Do you want to install everything (a),\n"
                                    "choose what parts to install (s),\n"
                                    "or exit (e)?\n"
                                    "\n");
}

}  // namespace
