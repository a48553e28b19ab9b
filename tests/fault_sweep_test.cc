// One failed system call, at every place of a run: the Nth call of one kind
// (tests/faulty_calls.cc) fails with EIO or EACCES in a first install, a
// second install or an uninstall of the small sample, alone or over
// another mod's files, and a plain uninstall follows. Whatever N, the
// failing run either did its whole work or said it failed (its exit
// status; an uninstall also by its last line), and the plain uninstall
// gives the game back as it was: every file with its bytes, permission
// bits and time, nothing left over, no original lost. A run that says it
// succeeded did its whole work: an install leaves what a run without a
// fault leaves, an uninstall the game as it was.
//
// The calls of each kind are counted first, in a run without a fault. By
// default every TOLM_FAULT_SWEEP_STRIDE-th call (13 unless set) fails, EIO
// and EACCES in turn; with TOLM_FAULT_SWEEP_STRIDE=1 every call fails
// once with each error: 5,649 calls of the small sample's six sweeps, so
// 11,298 runs with a fault, in some six minutes on four processors.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dialogue_scripts.h"
#include "folder_snapshot.h"
#include "run_program.h"
#include "sample_game.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The kinds of calls that fail, as tests/faulty_calls.cc names them.
const std::vector<std::string> kKinds = {"stat",       "open",  "read",
                                         "getdents64", "fsync", "rename",
                                         "unlink",     "link",  "utimensat"};

// The install of every choice, the archive kept for the next install.
std::vector<std::string> install_args() {
  std::vector<std::string> args = kTypicalChoiceArgs;
  for (std::string& arg : args) {
    if (arg.rfind("--archive=", 0) == 0)
      arg = "--archive=keep";
  }
  return args;
}

const std::vector<std::string> kUninstall = {"uninstall"};

// Every how many calls one fails, unless TOLM_FAULT_SWEEP_STRIDE says.
constexpr long kDefaultStride = 13;

// Another mod's files under names the install writes, each of which it
// saves before it writes over it, one of them read-only.
constexpr SampleSize kOverOtherMods = {.other_mod_files = 7};

// Which run fails: after `installs_before` installs without a fault, the
// install (or with `uninstalls`, the uninstall), in the sample of `size`.
struct Scenario {
  const char* name;
  int installs_before;
  bool uninstalls;
  SampleSize size;
};
const Scenario kScenarios[] = {
    {"first_install", 0, false, {}},
    {"second_install", 1, false, {}},
    {"uninstall", 1, true, {}},
    {"first_install_over_mods", 0, false, kOverOtherMods},
    {"second_install_over_mods", 1, false, kOverOtherMods},
    {"uninstall_over_mods", 1, true, kOverOtherMods},
};

// Each file's modification time below `dir`, TOLMBack left out: what the
// snapshot does not hold.
std::map<std::string, long long> file_times(const fs::path& dir) {
  std::map<std::string, long long> times;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().lexically_relative(dir).generic_string();
    if (name.rfind("TOLMBack", 0) == 0)
      continue;
    struct stat info {};
    if (lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
      times[name] = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
  }
  return times;
}

std::string time_changes(const std::map<std::string, long long>& before,
                         const std::map<std::string, long long>& after) {
  std::string changes;
  for (const auto& [name, time] : before) {
    auto found = after.find(name);
    if (found != after.end() && found->second != time)
      changes += "time changed: " + name + "\n";
  }
  return changes;
}

std::string faulty_binary() {
  const char* faulty = getenv("TOLM_FAULTY_BINARY");
  return faulty == nullptr ? "" : faulty;
}

RunResult run(const fs::path& game,
              const std::vector<std::string>& args,
              const std::string& program = {}) {
  RunOptions options;
  options.output_kept = 1500;
  options.program = program;
  options.args = args;
  options.input = "y\n";
  return run_installer_in(game, options);
}

// The sample game and the runs before the one that fails, the times of the
// game's files kept first; false when one of the runs failed.
bool prepare(const fs::path& game,
             const Scenario& scenario,
             std::map<std::string, long long>* times = nullptr) {
  make_sample_game(game, scenario.size);
  if (times != nullptr)
    *times = file_times(game);
  for (int i = 0; i < scenario.installs_before; ++i) {
    if (run(game, install_args()).exit_status != 0)
      return false;
  }
  return true;
}

// The failing run with TOLM_FAULT_CALL set to `fault` ("" for none), its
// counts of calls appended to `counts` when that is named.
RunResult faulted_run(const fs::path& game,
                      const Scenario& scenario,
                      const std::string& fault,
                      const fs::path& counts = {}) {
  setenv("TOLM_FAULT_CALL", fault.c_str(), 1);
  if (!counts.empty())
    setenv("TOLM_FAULT_COUNTS", counts.c_str(), 1);
  RunResult result = run(
      game, scenario.uninstalls ? kUninstall : install_args(), faulty_binary());
  unsetenv("TOLM_FAULT_CALL");
  unsetenv("TOLM_FAULT_COUNTS");
  return result;
}

long long count_of(const fs::path& counts, const std::string& kind) {
  std::istringstream lines(read_file(counts));
  std::string name;
  long long count = 0, found = 0;
  while (lines >> name >> count) {
    if (name == kind)
      found = count;
  }
  return found;
}

long stride() {
  const char* text = getenv("TOLM_FAULT_SWEEP_STRIDE");
  long value = text == nullptr ? kDefaultStride : std::atol(text);
  return value > 0 ? value : kDefaultStride;
}

// Which of the faults this process tries, as TOLM_FAULT_SWEEP_PART says:
// "I/K" takes every K-th, from the I-th (counted from 0), so that K
// processes share every sweep alike; all of them without it.
bool in_my_part(long index) {
  const char* text = getenv("TOLM_FAULT_SWEEP_PART");
  if (text == nullptr)
    return true;
  long part = 0, parts = 1;
  if (std::sscanf(text, "%ld/%ld", &part, &parts) != 2 || parts <= 0)
    return true;
  return index % parts == part;
}

// Whether the run said it did its whole work: an install by its exit
// status, an uninstall also by its last line (the player's verdict), where
// "nothing to undo" is a verdict too.
bool said_success(const Scenario& scenario, const RunResult& result) {
  if (result.exit_status != 0)
    return false;
  const std::string& said = result.output_tail;
  return !scenario.uninstalls || said.find("as it was") != std::string::npos ||
         said.find("nothing of TOLM to undo") != std::string::npos;
}

struct SweepCase {
  Scenario scenario;
  std::string kind;
};

std::vector<SweepCase> sweep_cases() {
  std::vector<SweepCase> cases;
  for (const Scenario& scenario : kScenarios) {
    for (const std::string& kind : kKinds)
      cases.push_back({scenario, kind});
  }
  return cases;
}

void PrintTo(const SweepCase& c, std::ostream* out) {
  *out << c.scenario.name << " " << c.kind;
}

class FaultSweep : public testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, OneFailedCallLosesNothingAndIsNeverASuccess) {
  if (running_windows_build() || faulty_binary().empty())
    GTEST_SKIP() << "the fault hook is in the native test build only "
                    "(TOLM_FAULTY_BINARY)";
  const Scenario& scenario = GetParam().scenario;
  const std::string& kind = GetParam().kind;

  // The game before, and what the run leaves without a fault; and how many
  // calls of the kind that run makes.
  FolderSnapshot before, done;
  long long calls = 0;
  {
    ScratchDir game;
    make_sample_game(game.path(), scenario.size);
    before = folder_snapshot(game.path());
  }
  {
    ScratchDir counted;
    ASSERT_TRUE(prepare(counted.path(), scenario));
    fs::path counts = counted.path().string() + ".calls";
    RunResult clean =
        faulted_run(counted.path(), scenario, kind + ":0:EIO", counts);
    ASSERT_EQ(0, clean.exit_status) << clean.output;
    calls = count_of(counts, kind);
    fs::remove(counts);
    done = scenario.uninstalls
               ? folder_snapshot(counted.path())
               : without_undo_record(folder_snapshot(counted.path()));
  }
  std::cout << scenario.name << " " << kind << ": " << calls << " calls\n";

  const long step = stride();
  int tried = 0, failed_runs = 0, wrong_runs = 0;
  long index = -1;
  for (long long n = 1 + (step > 1 ? calls % step : 0); n <= calls; n += step) {
    for (const char* error : {"EIO", "EACCES"}) {
      bool eio = std::string(error) == "EIO";
      if (step > 1 && eio != (n / step % 2 == 0))
        continue;
      if (!in_my_part(++index))
        continue;
      std::string fault = kind + ":" + std::to_string(n) + ":" + error;
      ScratchDir game;
      std::map<std::string, long long> times_before;
      ASSERT_TRUE(prepare(game.path(), scenario, &times_before)) << fault;
      RunResult faulted = faulted_run(game.path(), scenario, fault);
      ++tried;
      ASSERT_FALSE(faulted.timed_out) << fault;
      ASSERT_GE(faulted.exit_status, 0) << fault << ": " << faulted.output;
      // What went wrong with this fault, if anything.
      std::string wrong;
      if (said_success(scenario, faulted)) {
        FolderSnapshot now =
            scenario.uninstalls
                ? folder_snapshot(game.path())
                : without_undo_record(folder_snapshot(game.path()));
        std::string changes = snapshot_changes(done, now);
        if (scenario.uninstalls)
          changes += time_changes(times_before, file_times(game.path()));
        if (!changes.empty())
          wrong += "success said, but the work is not whole:\n" + changes;
      } else {
        ++failed_runs;
      }
      RunResult undo = run(game.path(), kUninstall);
      if (undo.exit_status != 0) {
        wrong += "the plain uninstall after it ended with " +
                 std::to_string(undo.exit_status) + "\n";
      }
      std::string changes =
          snapshot_changes(before, folder_snapshot(game.path())) +
          time_changes(times_before, file_times(game.path()));
      if (!changes.empty())
        wrong += "then the game is not as it was:\n" + changes;
      // The first few in full, the others by their fault alone.
      if (!wrong.empty() && ++wrong_runs <= 3) {
        ADD_FAILURE() << fault << ": " << wrong << "--- the run with the fault "
                      << faulted.exit_status << ":\n"
                      << faulted.output_tail << "--- the plain uninstall:\n"
                      << undo.output_tail;
      } else if (!wrong.empty()) {
        ADD_FAILURE() << fault << ": " << wrong.substr(0, wrong.find('\n'));
      }
    }
  }
  std::cout << scenario.name << " " << kind << ": " << tried
            << " runs with a fault, " << failed_runs << " said they failed\n";
}

INSTANTIATE_TEST_SUITE_P(EveryCall,
                         FaultSweep,
                         testing::ValuesIn(sweep_cases()),
                         [](const testing::TestParamInfo<SweepCase>& info) {
                           return std::string(info.param.scenario.name) + "_" +
                                  info.param.kind;
                         });

}  // namespace
