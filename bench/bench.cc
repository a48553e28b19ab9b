// tolm_bench BUILD_DIR BENCH_DIR [ROUNDS] [--wine WINE TOLM.EXE]: measures
// the installer.
//
// The main job (everything, Dravek's critters, the animation files, the
// patch, the sounds, then "q") on a realistic archive, against the same
// work done by a shell script with cp, dd, sed and rm; with --wine, the
// same job done by the Windows build under Wine beside the native build;
// the main job over a game with files of other mods (1,000 of them, then
// one at every name it writes), against the script with their backup
// first; the uninstall against the install; the main
// job's peak memory on the large archive and on the small sample; and the
// ddraw.ini rewrite on 10 MB and 100 MB files against sed, with the peak
// memory of each. The two sides take turns, each on a fresh copy, and
// every figure printed is a median over the rounds.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "sample_game.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

static constexpr int kDefaultRounds = 5;
static constexpr char kMainJobAnswers[] = "a\nr\ny\ny\ny\nq\n";
static constexpr double kMainJobGoal = 1.0;
static constexpr double kRewriteGoal = 2.0;
static constexpr double kMemoryGoalMb = 1.0;
static constexpr std::size_t kMegabyte = 1024 * 1024;

struct Run {
  double seconds = 0;
  double peak_mb = 0;
  bool ok = false;
};

// Launcher mode (tolm_bench --run RESULT_FILE COMMAND...): starts the
// command, waits for it and writes its time, peak memory and status to the
// result file. A child's peak memory counts the memory of the process it was
// forked from, so the measured command is forked from this small launcher,
// never from the driver with its large buffers.
static int launch_and_measure(char** argv) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                   static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  FILE* result = std::fopen(argv[2], "w");
  if (result == nullptr)
    return 1;
  std::fprintf(result, "%.6f %ld %d\n", seconds, usage.ru_maxrss, ok ? 1 : 0);
  std::fclose(result);
  return 0;
}

// Runs `argv` in `dir` with `input` on standard input and the output
// thrown away, through the launcher; returns its time and peak memory.
static Run run_child(const std::vector<std::string>& argv,
                     const fs::path& dir,
                     const std::string& input) {
  fs::path input_file = dir.parent_path() / "input.txt";
  fs::path result_file = dir.parent_path() / "result.txt";
  write_file(input_file, input);
  fs::remove(result_file);
  std::vector<std::string> words = {"/proc/self/exe", "--run",
                                    result_file.string()};
  words.insert(words.end(), argv.begin(), argv.end());
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(input_file.c_str(), O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || chdir(dir.c_str()) != 0)
      _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> args;
    for (const std::string& word : words)
      args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Run run;
  long peak_kb = 0;
  int ok = 0;
  FILE* result = std::fopen(result_file.c_str(), "r");
  if (result != nullptr) {
    if (std::fscanf(result, "%lf %ld %d", &run.seconds, &peak_kb, &ok) != 3)
      ok = 0;
    std::fclose(result);
  }
  run.peak_mb = static_cast<double>(peak_kb) / 1024.0;
  run.ok = ok == 1;
  return run;
}

static double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

static void fresh_copy(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
  // Nothing of the copy is left to write back while the next run is timed.
  sync();
}

// The files below `dir` with their contents, for comparing two results.
static std::vector<std::pair<std::string, std::string>> tree_of(
    const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file())
      files.emplace_back(fs::relative(entry.path(), dir).string(),
                         read_file(entry.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The paths whose presence or contents differ, at most a few; `a_name` and
// `b_name` name the sides whose results they are.
static std::string differences(const fs::path& a,
                               const fs::path& b,
                               const std::string& a_name,
                               const std::string& b_name) {
  auto left = tree_of(a);
  auto right = tree_of(b);
  std::string result;
  int shown = 0;
  std::size_t i = 0, j = 0;
  while ((i < left.size() || j < right.size()) && shown < 5) {
    if (j == right.size() ||
        (i < left.size() && left[i].first < right[j].first)) {
      result +=
          " " + left[i++].first + " (only in the result of " + a_name + ")";
      ++shown;
    } else if (i == left.size() || right[j].first < left[i].first) {
      result +=
          " " + right[j++].first + " (only in the result of " + b_name + ")";
      ++shown;
    } else {
      if (left[i].second != right[j].second) {
        result += " " + left[i].first + " (contents)";
        ++shown;
      }
      ++i;
      ++j;
    }
  }
  return result;
}

static const char* verdict(bool met) {
  return met ? "goal met" : "goal MISSED";
}

// One side of a job benchmark: what it runs, with what input, in which
// folder (a fresh copy of the archive each time), and whose result it is.
struct JobSide {
  std::vector<std::string> argv;
  std::string input;
  fs::path dir;
  std::string whose;
};

// The times of two sides taking turns on the archive, and whether their
// results of the first round differ.
struct JobTimes {
  std::vector<double> first, second, ratios;  // ratios: first / second
  std::string compared;
  bool all_ok = true;
};

static JobTimes take_turns(const fs::path& archive,
                           const JobSide& first,
                           const JobSide& second,
                           int rounds) {
  JobTimes times;
  for (int round = 0; round < rounds; ++round) {
    Run runs[2];
    for (int turn = 0; turn < 2; ++turn) {
      // Every other round the second side goes first.
      int side = (turn + round) % 2;
      const JobSide& job = side == 0 ? first : second;
      fresh_copy(archive, job.dir);
      runs[side] = run_child(job.argv, job.dir, job.input);
    }
    times.all_ok = times.all_ok && runs[0].ok && runs[1].ok;
    if (round == 0)
      times.compared =
          differences(first.dir, second.dir, first.whose, second.whose);
    times.first.push_back(runs[0].seconds);
    times.second.push_back(runs[1].seconds);
    times.ratios.push_back(runs[0].seconds / runs[1].seconds);
    std::printf("  round %d: %s %.3f s, %s %.3f s\n", round + 1,
                first.whose.c_str(), runs[0].seconds, second.whose.c_str(),
                runs[1].seconds);
  }
  fs::remove_all(first.dir);
  fs::remove_all(second.dir);
  return times;
}

// Leaves the undo record (TOLMBack, the installer's own) out of the
// comparison with a side that keeps none, or keeps its lines in another
// order.
static void leave_out_undo_record(JobTimes& times) {
  for (std::size_t at;
       (at = times.compared.find(" TOLMBack/")) != std::string::npos;) {
    std::size_t end = times.compared.find(')', at);
    times.compared.erase(
        at, end == std::string::npos ? std::string::npos : end + 1 - at);
  }
}

static void print_comparison(const JobTimes& times, const char* indent) {
  std::printf("  results%s%s\n", indent,
              times.compared.empty() ? "the same files with the same contents"
                                     : ("differ:" + times.compared).c_str());
  if (!times.all_ok)
    std::printf("  warning: a run did not end with status 0\n");
}

static void bench_main_job(const fs::path& build,
                           const fs::path& bench,
                           const fs::path& archive,
                           const fs::path& work,
                           int rounds) {
  JobSide installer = {{(build / "TOLM").string(), "install"},
                       kMainJobAnswers,
                       work / "installer-run",
                       "installer"};
  JobSide script = {{"sh", (bench / "shell_job.sh").string(), "."},
                    "",
                    work / "script-run",
                    "shell script"};
  JobTimes times = take_turns(archive, installer, script, rounds);
  leave_out_undo_record(times);
  double ratio = median(times.ratios);
  std::printf(
      "Main job (%zu item, %zu critter, %zu sound files; %d rounds):\n"
      "  installer     median %.3f s\n"
      "  shell script  median %.3f s\n"
      "  ratio         median %.2f (goal: at most %.1f): %s\n",
      kLargeSample.item_files, kLargeSample.critter_files,
      kLargeSample.sound_files, rounds, median(times.first),
      median(times.second), ratio, kMainJobGoal,
      verdict(ratio <= kMainJobGoal));
  print_comparison(times, "       ");
}

// The main job done by the Windows build under Wine, whose cmd and xcopy
// then carry out the installer's command lines, beside the native build.
// The caller keeps Wine's server running, so that its start is not counted.
static void bench_wine_job(const fs::path& build,
                           const std::string& wine,
                           const std::string& windows_exe,
                           const fs::path& archive,
                           const fs::path& work,
                           int rounds) {
  JobSide windows = {{wine, windows_exe, "install"},
                     kMainJobAnswers,
                     work / "wine-run",
                     "TOLM.EXE under Wine"};
  JobSide native = {{(build / "TOLM").string(), "install"},
                    kMainJobAnswers,
                    work / "native-run",
                    "native TOLM"};
  JobTimes times = take_turns(archive, windows, native, rounds);
  // The two builds write the same record lines, in another order.
  leave_out_undo_record(times);
  std::printf(
      "Main job under Wine (the same archive; %d rounds):\n"
      "  TOLM.EXE under Wine  median %.3f s\n"
      "  native TOLM          median %.3f s\n"
      "  ratio                median %.1f (times as long under Wine)\n",
      rounds, median(times.first), median(times.second), median(times.ratios));
  print_comparison(times, "              ");
}

// Returns the median peak memory of the installer's rewrite in MB.
static double bench_rewrite(const fs::path& build,
                            const fs::path& bench,
                            const fs::path& work,
                            std::size_t megabytes,
                            int rounds) {
  fs::path original = work / "ddraw.ini.original";
  write_file(original, sample_ddraw_ini(megabytes * kMegabyte));
  fs::path installer_dir = work / "rewrite-installer";
  fs::path sed_dir = work / "rewrite-sed";
  fs::create_directories(installer_dir);
  fs::create_directories(sed_dir);
  std::vector<std::string> installer = {(build / "tolm_bench_rewrite").string(),
                                        "."};
  std::vector<std::string> sed = {"sh", (bench / "sed_rewrite.sh").string(),
                                  "ddraw.ini"};
  std::vector<double> installer_times, sed_times, ratios, installer_peaks,
      sed_peaks;
  bool same = true;
  bool all_ok = true;
  for (int round = 0; round < rounds; ++round) {
    Run mine, theirs;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == (round % 2 == 0)) {
        fs::copy_file(original, installer_dir / "ddraw.ini",
                      fs::copy_options::overwrite_existing);
        sync();
        mine = run_child(installer, installer_dir, "");
      } else {
        fs::copy_file(original, sed_dir / "ddraw.ini",
                      fs::copy_options::overwrite_existing);
        sync();
        theirs = run_child(sed, sed_dir, "");
      }
    }
    all_ok = all_ok && mine.ok && theirs.ok;
    if (round == 0) {
      same = read_file(installer_dir / "ddraw.ini") ==
             read_file(sed_dir / "ddraw.ini");
    }
    installer_times.push_back(mine.seconds);
    sed_times.push_back(theirs.seconds);
    ratios.push_back(mine.seconds / theirs.seconds);
    installer_peaks.push_back(mine.peak_mb);
    sed_peaks.push_back(theirs.peak_mb);
  }
  double ratio = median(ratios);
  double peak = median(installer_peaks);
  std::printf(
      "ddraw.ini rewrite, %zu MB file (%d rounds):\n"
      "  installer  median %.3f s, peak memory %.1f MB\n"
      "  sed        median %.3f s, peak memory %.1f MB\n"
      "  ratio      median %.2f (goal: at most %.1f): %s\n"
      "  results    %s\n",
      megabytes, rounds, median(installer_times), peak, median(sed_times),
      median(sed_peaks), ratio, kRewriteGoal, verdict(ratio <= kRewriteGoal),
      same ? "the same bytes" : "DIFFER");
  if (!all_ok)
    std::printf("  warning: a run did not end with status 0\n");
  fs::remove_all(installer_dir);
  fs::remove_all(sed_dir);
  fs::remove(original);
  return peak;
}

// The undo's legs: the main job over a game that has files of other mods to
// back up, against the same job by hand with their backup first; the
// uninstall of the large archive against its install; and the main job's
// peak memory on the large archive against the small sample.

static constexpr std::size_t kOtherModFiles = 1000;
static constexpr double kOtherModsGoal = 1.2;
// Another mod's file at every name the main job writes: each of its copies
// saves an original first.
static constexpr std::size_t kEveryName =
    std::numeric_limits<std::size_t>::max();
static constexpr double kEveryNameGoal = 1.0;
static constexpr double kUninstallGoal = 1.0;
// A scripted install against the dialogue's of the same choices, and the
// preview against the install.
static constexpr double kScriptedGoal = 1.05;
static constexpr double kPreviewGoal = 0.25;

static bool in_archive(const std::string& relative) {
  std::string top = relative.substr(0, relative.find('/'));
  return top == "waa" || top == "critters" || top == "sounds" ||
         top == "fallout2.tolm";
}

// The files of other mods in the game's data folder that the main job will
// overwrite: all but the one in each folder that no copy touches.
static std::size_t overwritten_files(const fs::path& game) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(game / "data")) {
    if (entry.is_regular_file() && entry.path().stem() != "OTHERMOD")
      ++count;
  }
  return count;
}

// The main job over a game with `other_mod_files` files of other mods (or
// one at every name the job writes) against the script that backs them up
// first.
static void bench_over_other_mods(const fs::path& build,
                                  const fs::path& bench,
                                  const fs::path& work,
                                  int rounds,
                                  std::size_t other_mod_files,
                                  double goal) {
  fs::path archive = work / "archive-over-mods";
  bool every = other_mod_files == kEveryName;
  if (every)
    std::printf(
        "Laying out the realistic archive over a file of another mod at "
        "every name the main job writes...\n");
  else
    std::printf(
        "Laying out the realistic archive over %zu files of other mods...\n",
        other_mod_files);
  SampleSize size = kLargeSample;
  size.other_mod_files = other_mod_files;
  make_sample_game(archive, size);
  std::size_t overwritten = overwritten_files(archive);
  JobSide installer = {{(build / "TOLM").string(), "install"},
                       kMainJobAnswers,
                       work / "installer-over-mods",
                       "installer"};
  JobSide script = {{"sh", (bench / "backup_job.sh").string(), "."},
                    "",
                    work / "script-over-mods",
                    "shell script"};
  JobTimes times = take_turns(archive, installer, script, rounds);
  // The saved originals are compared; the record, the lock and the log for
  // support have no counterpart.
  for (const char* own :
       {"TOLMBack/lock", "TOLMBack/record", "TOLMBack/log.txt"}) {
    std::string line = std::string(" ") + own + " (only in the result of " +
                       installer.whose + ")";
    if (auto at = times.compared.find(line); at != std::string::npos)
      times.compared.erase(at, line.size());
  }
  double ratio = median(times.ratios);
  std::printf(
      "Main job over %zu files of other mods to back up%s (%d rounds):\n"
      "  installer     median %.3f s\n"
      "  shell script  median %.3f s (cp -p of the originals first)\n"
      "  ratio         median %.2f (goal: at most %.1f): %s\n",
      overwritten, every ? ", one at every name it writes" : "", rounds,
      median(times.first), median(times.second), ratio, goal,
      verdict(ratio <= goal));
  print_comparison(times, "       ");
  fs::remove_all(archive);
}

static void bench_uninstall(const fs::path& build,
                            const fs::path& archive,
                            const fs::path& work,
                            int rounds) {
  std::string binary = (build / "TOLM").string();
  fs::path dir = work / "undo-run";
  std::vector<double> install_times, uninstall_times, ratios;
  bool all_ok = true;
  bool back = true;
  auto game_files = [](const fs::path& from) {
    auto files = tree_of(from);
    std::erase_if(files,
                  [](const auto& file) { return in_archive(file.first); });
    return files;
  };
  const auto before = game_files(archive);
  for (int round = 0; round < rounds; ++round) {
    fresh_copy(archive, dir);
    Run install = run_child({binary, "install"}, dir, kMainJobAnswers);
    sync();
    Run uninstall = run_child({binary, "uninstall"}, dir, "y\n");
    all_ok = all_ok && install.ok && uninstall.ok;
    if (round == 0)
      back = game_files(dir) == before && !fs::exists(dir / "TOLMBack");
    install_times.push_back(install.seconds);
    uninstall_times.push_back(uninstall.seconds);
    ratios.push_back(uninstall.seconds / install.seconds);
    std::printf("  round %d: install %.3f s, uninstall %.3f s\n", round + 1,
                install.seconds, uninstall.seconds);
  }
  double ratio = median(ratios);
  std::printf(
      "Uninstall of the main job (%d rounds):\n"
      "  install    median %.3f s\n"
      "  uninstall  median %.3f s\n"
      "  ratio      median %.2f (goal: at most %.1f): %s\n"
      "  result     %s\n",
      rounds, median(install_times), median(uninstall_times), ratio,
      kUninstallGoal, verdict(ratio <= kUninstallGoal),
      back ? "the game's files as before the install"
           : "NOT the game's files as before the install");
  if (!all_ok)
    std::printf("  warning: a run did not end with status 0\n");
  fs::remove_all(dir);
}

// GNU time's report of one run: a line on how the command ended when that
// was not status 0, then the peak in kilobytes.
static long peak_kb_in(const std::string& report) {
  long peak = 0;
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t end = report.find('\n', start);
    std::string line = report.substr(start, end - start);
    if (!line.empty() &&
        line.find_first_not_of("0123456789") == std::string::npos)
      peak = std::stol(line);
    start = end == std::string::npos ? report.size() : end + 1;
  }
  return peak;
}

// The main job's peak memory in MB as GNU time reports it, the median over
// the rounds, on a fresh copy of `archive` each time.
static double main_job_peak(const fs::path& build,
                            const fs::path& archive,
                            const fs::path& dir,
                            int rounds) {
  fs::path report = dir.parent_path() / "time-report.txt";
  std::vector<std::string> timed = {"time",
                                    "--format=%M",
                                    "--output=" + report.string(),
                                    "--",
                                    (build / "TOLM").string(),
                                    "install"};
  std::vector<double> peaks;
  for (int round = 0; round < rounds; ++round) {
    fresh_copy(archive, dir);
    fs::remove(report);
    run_child(timed, dir, kMainJobAnswers);
    peaks.push_back(static_cast<double>(peak_kb_in(read_file(report))) /
                    1024.0);
  }
  fs::remove(report);
  fs::remove_all(dir);
  return median(peaks);
}

static void bench_main_job_memory(const fs::path& build,
                                  const fs::path& large,
                                  const fs::path& work,
                                  int rounds) {
  fs::path small = work / "archive-small";
  make_sample_game(small);
  double small_peak = main_job_peak(build, small, work / "memory-run", rounds);
  double large_peak = main_job_peak(build, large, work / "memory-run", rounds);
  double growth = large_peak - small_peak;
  std::printf(
      "Peak memory of the main job (GNU time, %d rounds): %.1f MB on the "
      "sample, %.1f MB on the large archive: %+.1f MB (goal: within %.0f MB): "
      "%s\n",
      rounds, small_peak, large_peak, growth, kMemoryGoalMb,
      verdict(growth <= kMemoryGoalMb && growth >= -kMemoryGoalMb));
  fs::remove_all(small);
}

// The main job's choices by name.
static const std::vector<std::string> kMainJobChoices = {
    "--items=all",         "--critters=rp",
    "--animations=yes",    "--attack-cost-patch=yes",
    "--pistol-sounds=yes", "--archive=remove"};

// The scripted install of the main job against the dialogue's, and the
// preview of the same choices against that install's time.
static void bench_scripted(const fs::path& build,
                           const fs::path& archive,
                           const fs::path& work,
                           int rounds) {
  std::vector<std::string> scripted = {(build / "TOLM").string(), "install"};
  scripted.insert(scripted.end(), kMainJobChoices.begin(),
                  kMainJobChoices.end());
  JobSide by_choices = {scripted, "", work / "scripted-run", "scripted"};
  JobSide by_dialogue = {{(build / "TOLM").string(), "install"},
                         kMainJobAnswers,
                         work / "dialogue-run",
                         "dialogue"};
  JobTimes times = take_turns(archive, by_choices, by_dialogue, rounds);
  leave_out_undo_record(times);
  double ratio = median(times.ratios);
  std::printf(
      "Scripted install of the main job against the dialogue's (%d rounds):\n"
      "  scripted  median %.3f s\n"
      "  dialogue  median %.3f s\n"
      "  ratio     median %.3f (goal: at most %.2f): %s\n",
      rounds, median(times.first), median(times.second), ratio, kScriptedGoal,
      verdict(ratio <= kScriptedGoal));
  print_comparison(times, "   ");

  std::vector<std::string> preview = scripted;
  preview[1] = "preview";
  fs::path dir = work / "preview-run";
  std::vector<double> preview_times, install_times, ratios;
  bool unchanged = true, all_ok = true;
  for (int round = 0; round < rounds; ++round) {
    fresh_copy(archive, dir);
    auto before = tree_of(dir);
    Run looked = run_child(preview, dir, "");
    unchanged = unchanged && tree_of(dir) == before;
    Run installed = run_child(scripted, dir, "");
    all_ok = all_ok && looked.ok && installed.ok;
    preview_times.push_back(looked.seconds);
    install_times.push_back(installed.seconds);
    ratios.push_back(looked.seconds / installed.seconds);
    std::printf("  round %d: preview %.3f s, install %.3f s\n", round + 1,
                looked.seconds, installed.seconds);
  }
  double preview_ratio = median(ratios);
  std::printf(
      "Preview of the main job against its install (%d rounds):\n"
      "  preview  median %.3f s\n"
      "  install  median %.3f s\n"
      "  ratio    median %.3f (goal: at most %.2f): %s\n"
      "  result   %s\n",
      rounds, median(preview_times), median(install_times), preview_ratio,
      kPreviewGoal, verdict(preview_ratio <= kPreviewGoal),
      unchanged ? "the preview changed nothing"
                : "the preview CHANGED the folder");
  if (!all_ok)
    std::printf("  warning: a run did not end with status 0\n");
  fs::remove_all(dir);
}

int main(int argc, char** argv) {
  if (argc >= 4 && std::string_view(argv[1]) == "--run")
    return launch_and_measure(argv);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string wine, windows_exe;
  if (args.size() >= 3 && args[args.size() - 3] == "--wine") {
    wine = args[args.size() - 2];
    windows_exe = fs::absolute(args.back()).string();
    args.resize(args.size() - 3);
  }
  if (args.size() < 2 || args.size() > 3) {
    std::fprintf(stderr,
                 "usage: tolm_bench BUILD_DIR BENCH_DIR [ROUNDS] "
                 "[--wine WINE TOLM.EXE]\n");
    return 2;
  }
  fs::path build = fs::absolute(args[0]);
  fs::path bench = fs::absolute(args[1]);
  int rounds = args.size() == 3 ? std::atoi(std::string(args[2]).c_str())
                                : kDefaultRounds;
  if (rounds < 1)
    rounds = 1;
  fs::path work = build / "bench-work";
  fs::remove_all(work);
  fs::create_directories(work);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  fs::path archive = work / "archive";
  std::printf("Laying out the realistic archive...\n");
  make_sample_game(archive, kLargeSample);
  bench_main_job(build, bench, archive, work, rounds);
  if (!wine.empty())
    bench_wine_job(build, wine, windows_exe, archive, work, rounds);
  bench_uninstall(build, archive, work, rounds);
  bench_scripted(build, archive, work, rounds);
  bench_main_job_memory(build, archive, work, rounds);
  fs::remove_all(archive);
  bench_over_other_mods(build, bench, work, rounds, kOtherModFiles,
                        kOtherModsGoal);
  bench_over_other_mods(build, bench, work, rounds, kEveryName, kEveryNameGoal);
  double small_peak = bench_rewrite(build, bench, work, 10, rounds);
  double large_peak = bench_rewrite(build, bench, work, 100, rounds);
  double growth = large_peak - small_peak;
  std::printf(
      "Peak memory of the installer's rewrite: %.1f MB for 10 MB, %.1f MB for "
      "100 MB: %+.1f MB (goal: within %.0f MB): %s\n",
      small_peak, large_peak, growth, kMemoryGoalMb,
      verdict(growth <= kMemoryGoalMb && growth >= -kMemoryGoalMb));
  fs::remove_all(work);
  return 0;
}
