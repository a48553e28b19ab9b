// Runs killed at moments spread over the rewrite of a large ddraw.ini:
// wherever the kill lands, ddraw.ini is the player's old file or the whole
// new one, never a mix or a part.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "ddraw_reference.h"
#include "dialogue_scripts.h"
#include "folder_snapshot.h"
#include "run_program.h"
#include "sample_game.h"
#include "scratch_dir.h"
#include "test_clock.h"

namespace fs = std::filesystem;

namespace {

// "y" to the patch, "n" to the sounds.
const std::string kToPatchAndSounds = kAnswersToAttackCost + "y\nn\n";
// No critter variant was named, so the Megamod's entry is written.
constexpr char kEntry[] = "ExtraCRC=0xeb26b9d7";
// Large enough that the rewrite takes a while, small enough for a quick test.
constexpr size_t kIniSize = 16 << 20;
// Setting lines per [Main] section: a few MiB each.
constexpr int kSettingsPerSection = 100000;
// Equal steps of the new file's size at which TEMP is caught growing.
constexpr int kSizeSteps = 6;
// Kills at equal steps of time over the measured rewrite.
constexpr int kTimeSteps = 8;

// A ddraw.ini of about `size` bytes with Windows line breaks, several
// [Main] sections and the lines of earlier runs to remove, in and out of
// [Main].
std::string large_ini_with_old_entries(size_t size) {
  std::string text = ";sfall configuration\r\n";
  for (int section = 0; text.size() < size; ++section) {
    text +=
        "[Main]\r\n;This line added by TOLM!\r\nExtraCRC=0xe75aa121\r\n\r\n";
    for (int i = 0; i < kSettingsPerSection && text.size() < size; ++i) {
      text += "Setting" + std::to_string(i) + "=" + std::to_string(section) +
              "\r\n";
    }
    text += "[Sound]\r\nExtraCRC=0xe348e17f\r\nExtraCRC=0x12345678\r\n";
  }
  return text;
}

long long size_of(const fs::path& file) {
  struct stat info {};
  return stat(file.c_str(), &info) == 0 ? info.st_size : -1;
}

// What the kill condition of one run sees.
struct Moment {
  const fs::path& game;
  const std::string& output;
  long elapsed_us;
};

struct KillCase {
  std::string name;
  std::function<bool(const Moment&)> when;
};

// A sample game with the large ddraw.ini, run up to the patch; `when` is
// asked with each moment and kills the run once it says true.
RunResult run_large_rewrite(const fs::path& game,
                            const std::string& ini,
                            const std::function<bool(const Moment&)>& when) {
  make_sample_game(game);
  write_file(game / "ddraw.ini", ini);
  RunOptions options;
  options.input = kToPatchAndSounds;
  TestClock::time_point start = TestClock::now();
  options.kill_when = [&](const std::string& output) {
    return when(Moment{game, output, microseconds_since(start)});
  };
  return run_installer_in(game, options);
}

// The four patched bytes may each be old or new; nothing else may change.
void expect_exe_whole_or_patched(const std::string& exe) {
  const std::string before = sample_exe_bytes();
  const std::string after = patched_exe_bytes(before);
  ASSERT_EQ(before.size(), exe.size());
  for (size_t i = 0; i < exe.size(); ++i) {
    if (exe[i] != before[i] && exe[i] != after[i]) {
      ADD_FAILURE() << "Fallout2.exe byte " << i << " changed";
      return;
    }
  }
}

TEST(FaultTest, KilledDuringALargeRewriteDdrawIniIsOldOrWholeNew) {
  const std::string ini = large_ini_with_old_entries(kIniSize);
  const std::string rewritten = reference_rewrite(ini, kEntry);
  ASSERT_GT(reference_main_lines(ini), 3);

  // A full run first, to see when TEMP is there.
  long temp_from = -1, temp_until = -1, run_end = 0;
  {
    ScratchDir game;
    RunResult full = run_large_rewrite(game.path(), ini, [&](const Moment& m) {
      if (fs::exists(m.game / "TEMP")) {
        if (temp_from < 0)
          temp_from = m.elapsed_us;
        temp_until = m.elapsed_us;
      }
      run_end = m.elapsed_us;
      return false;
    });
    ASSERT_EQ(0, full.exit_status) << full.output;
    ASSERT_TRUE(read_file(game.path() / "ddraw.ini") == rewritten);
    ASSERT_GE(temp_from, 0) << "TEMP was never seen";
  }

  std::vector<KillCase> cases = {
      {"at the Ninja line",
       [](const Moment& m) {
         return m.output.find("Time to be a Ninja!") != std::string::npos;
       }},
      {"TOLMBack.exe created",
       [](const Moment& m) { return fs::exists(m.game / "TOLMBack.exe"); }},
      {"TEMP created",
       [](const Moment& m) { return fs::exists(m.game / "TEMP"); }},
  };
  for (int step = 1; step <= kSizeSteps; ++step) {
    long long size =
        static_cast<long long>(rewritten.size()) * step / kSizeSteps;
    cases.push_back(
        {"TEMP at " + std::to_string(size) + " bytes",
         [size](const Moment& m) { return size_of(m.game / "TEMP") >= size; }});
  }
  // Only the rename may change ddraw.ini; a rewrite in place would show
  // here first.
  long long old_size = static_cast<long long>(ini.size());
  cases.push_back({"ddraw.ini's size changed", [old_size](const Moment& m) {
                     return size_of(m.game / "ddraw.ini") != old_size;
                   }});
  cases.push_back({"TEMP renamed", [seen = false](const Moment& m) mutable {
                     bool there = fs::exists(m.game / "TEMP");
                     seen = seen || there;
                     return seen && !there;
                   }});
  // From a little before TEMP appears to the end of the run.
  long from = temp_from * 9 / 10;
  for (int step = 0; step <= kTimeSteps; ++step) {
    long at = from + (run_end - from) * step / kTimeSteps;
    cases.push_back({"after " + std::to_string(at) + " us",
                     [at](const Moment& m) { return m.elapsed_us >= at; }});
  }

  FolderSnapshot fresh;
  {
    ScratchDir clean;
    make_sample_game(clean.path());
    fresh = folder_snapshot(clean.path());
  }
  int before = 0, during = 0, after = 0;
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir game;
    RunResult run = run_large_rewrite(game.path(), ini, c.when);
    FolderSnapshot left = without_undo_record(folder_snapshot(game.path()));
    std::string now = read_file(game.path() / "ddraw.ini");
    bool old_bytes = now == ini;
    bool new_bytes = now == rewritten;
    EXPECT_TRUE(old_bytes || new_bytes)
        << "ddraw.ini is " << now.size() << " bytes, neither the old "
        << ini.size() << " nor the new " << rewritten.size();
    bool temp_left = fs::exists(game.path() / "TEMP");
    if (new_bytes)
      EXPECT_FALSE(temp_left) << "TEMP left beside the new ddraw.ini";
    const char* landed = new_bytes ? "after" : temp_left ? "during" : "before";
    (new_bytes ? after : temp_left ? during : before) += 1;
    std::cout << "kill " << c.name << ": landed " << landed
              << (run.exit_status == 0 ? " (the run had ended)" : "") << "\n";

    expect_exe_whole_or_patched(read_file(game.path() / "Fallout2.exe"));
    // A backup cut short by the kill is a part of the executable; so is
    // the built-in copy's file that the whole backup was to replace
    // TOLMBack.exe with.
    for (const char* name : {"TOLMBack.exe", "TOLMBack.exe.tolm-part"}) {
      if (!fs::exists(game.path() / name))
        continue;
      std::string backup = read_file(game.path() / name);
      EXPECT_TRUE(sample_exe_bytes().compare(0, backup.size(), backup) == 0)
          << name;
      if (backup.size() < kSampleExeSize)
        std::cout << "  " << name << " left at " << backup.size() << " bytes\n";
    }
    // Nothing else of the player's changed, and nothing else was left.
    EXPECT_EQ("", snapshot_changes(fresh, left,
                                   {"ddraw.ini", "Fallout2.exe", "TOLMBack.exe",
                                    "TOLMBack.exe.tolm-part", "TEMP"}));
  }
  std::cout << "kills: " << before << " before the rewrite, " << during
            << " during it, " << after << " after it\n";
  EXPECT_GT(during, 0) << "no kill landed during the rewrite";
}

}  // namespace
