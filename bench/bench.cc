// tolm_bench BUILD_DIR BENCH_DIR [ROUNDS] [--wine WINE TOLM.EXE]: measures
// the installer.
//
// The main job (everything, Dravek's critters, the animation files, the
// patch, the sounds, then "q") on a realistic archive, against the same
// work done by a shell script with cp, dd, sed and rm and against the
// benchmark's floor (tolm_bench_floor, the least the job needs, with and
// without fingerprints), on the work folder's file system and on a tmpfs;
// with --wine, the same job done by the Windows build under Wine beside
// the native build; the main job over a game with files of other mods
// (1,000 of them, then one at every name it writes), against the script
// with their backup first; the uninstall against the install; the scripted
// install against the dialogue's, the preview and the status against the
// install; the main job's peak memory on the large archive and on the small
// sample; the ddraw.ini rewrite on 10 MB and 100 MB files against sed, with
// the peak memory of each; and, where valgrind and strace are there, the
// user instructions and system calls of the large install against the
// floor's, and how they grow with 4 and 10 times the archive's files. The
// sides take turns, each on a fresh copy, and every time printed is a
// median over the rounds. Each leg says whether it met its goal; the last
// line gives every figure.

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The times of sides taking turns on the archive, and how the results of
// the first round of each side differ from the first side's.
struct JobTimes {
  std::vector<std::vector<double>> seconds;  // by side, then by round
  std::vector<std::string> compared;         // by side; the first's empty
  bool all_ok = true;
};

// The median over the rounds of side `a`'s time over side `b`'s.
static double median_ratio(const JobTimes& times,
                           std::size_t a,
                           std::size_t b) {
  std::vector<double> ratios;
  for (std::size_t round = 0; round < times.seconds[a].size(); ++round)
    ratios.push_back(times.seconds[a][round] / times.seconds[b][round]);
  return median(ratios);
}

static JobTimes take_turns(const fs::path& archive,
                           const std::vector<JobSide>& sides,
                           int rounds) {
  JobTimes times;
  std::size_t count = sides.size();
  times.seconds.resize(count);
  times.compared.resize(count);
  for (int round = 0; round < rounds; ++round) {
    std::vector<Run> runs(count);
    for (std::size_t turn = 0; turn < count; ++turn) {
      // Each round another side goes first.
      std::size_t side = (turn + static_cast<std::size_t>(round)) % count;
      fresh_copy(archive, sides[side].dir);
      runs[side] =
          run_child(sides[side].argv, sides[side].dir, sides[side].input);
    }
    std::printf("  round %d:", round + 1);
    for (std::size_t side = 0; side < count; ++side) {
      times.all_ok = times.all_ok && runs[side].ok;
      times.seconds[side].push_back(runs[side].seconds);
      std::printf("%s %s %.3f s", side ? "," : "", sides[side].whose.c_str(),
                  runs[side].seconds);
    }
    std::printf("\n");
    if (round == 0) {
      for (std::size_t side = 1; side < count; ++side)
        times.compared[side] = differences(sides[0].dir, sides[side].dir,
                                           sides[0].whose, sides[side].whose);
    }
  }
  for (const JobSide& side : sides)
    fs::remove_all(side.dir);
  return times;
}

// Leaves the paths that start with `prefix` out of a comparison.
static void leave_out(std::string& compared, std::string_view prefix) {
  std::string item = " " + std::string(prefix);
  for (std::size_t at; (at = compared.find(item)) != std::string::npos;) {
    std::size_t end = compared.find(')', at);
    compared.erase(at,
                   end == std::string::npos ? std::string::npos : end + 1 - at);
  }
}

// Leaves the undo record (TOLMBack, the installer's own) out of the
// comparison with a side that keeps none, or keeps its lines in another
// order.
static void leave_out_undo_record(std::string& compared) {
  leave_out(compared, "TOLMBack/");
}

// Leaves out the record, the lock and the log for support, which the
// floor keeps otherwise or not at all; the saved originals are compared.
static void leave_out_record_files(std::string& compared) {
  for (const char* own :
       {"TOLMBack/lock ", "TOLMBack/record ", "TOLMBack/log.txt "})
    leave_out(compared, own);
}

static void print_comparison(const JobTimes& times,
                             const std::vector<JobSide>& sides) {
  for (std::size_t side = 1; side < sides.size(); ++side) {
    const std::string& compared = times.compared[side];
    std::printf("  results against the %s: %s\n", sides[side].whose.c_str(),
                compared.empty() ? "the same files with the same contents"
                                 : ("differ:" + compared).c_str());
  }
  if (!times.all_ok)
    std::printf("  warning: a run did not end with status 0\n");
}

// Every figure of the run, for its last line.
static std::string all_figures;

static void figure(const char* name,
                   double value,
                   const char* format = "%.3f") {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  all_figures +=
      std::string(all_figures.empty() ? "" : " ") + name + "=" + text;
}

// The main job on the disk or on a tmpfs: the installer against the shell
// script and against the floor with and without fingerprints.
static constexpr double kMainJobDiskGoal = 0.95;
static constexpr double kMainJobTmpfsGoal = 0.7;
static constexpr double kFloorGoal = 1.05;

static void bench_main_job(const fs::path& build,
                           const fs::path& bench,
                           const fs::path& archive,
                           const fs::path& work,
                           int rounds,
                           bool on_tmpfs) {
  std::string floor = (build / "tolm_bench_floor").string();
  std::vector<JobSide> sides = {
      {{(build / "TOLM").string(), "install"},
       kMainJobAnswers,
       work / "installer-run",
       "installer"},
      {{"sh", (bench / "shell_job.sh").string(), "."},
       "",
       work / "script-run",
       "shell script"},
      {{floor}, "", work / "floor-run", "floor"},
      {{floor, "--no-fingerprints"},
       "",
       work / "bare-floor-run",
       "floor without fingerprints"},
  };
  JobTimes times = take_turns(archive, sides, rounds);
  leave_out_undo_record(times.compared[1]);
  leave_out_record_files(times.compared[2]);
  leave_out_record_files(times.compared[3]);
  double to_shell = median_ratio(times, 0, 1);
  double to_floor = median_ratio(times, 0, 2);
  double floor_to_shell = median_ratio(times, 2, 1);
  double goal = on_tmpfs ? kMainJobTmpfsGoal : kMainJobDiskGoal;
  bool met = to_shell <= goal && (on_tmpfs || to_floor <= kFloorGoal);
  std::printf(
      "Main job on %s (%zu item, %zu critter, %zu sound files; %d rounds):\n"
      "  installer                   median %.3f s\n"
      "  shell script                median %.3f s\n"
      "  floor                       median %.3f s (%.2f of the shell)\n"
      "  floor without fingerprints  median %.3f s\n"
      "  installer / shell           median %.3f (goal: at most %.2f)\n"
      "  installer / floor           median %.3f (goal%s: at most %.2f)\n"
      "  verdict: %s\n",
      on_tmpfs ? "a tmpfs" : "the work folder's file system",
      kLargeSample.item_files, kLargeSample.critter_files,
      kLargeSample.sound_files, rounds, median(times.seconds[0]),
      median(times.seconds[1]), median(times.seconds[2]), floor_to_shell,
      median(times.seconds[3]), to_shell, goal, to_floor,
      on_tmpfs ? " on the disk, shown only" : "", kFloorGoal, verdict(met));
  print_comparison(times, sides);
  std::string leg = on_tmpfs ? "tmpfs" : "disk";
  figure((leg + "_installer_s").c_str(), median(times.seconds[0]));
  figure((leg + "_shell_s").c_str(), median(times.seconds[1]));
  figure((leg + "_floor_s").c_str(), median(times.seconds[2]));
  figure((leg + "_bare_floor_s").c_str(), median(times.seconds[3]));
  figure((leg + "_vs_shell").c_str(), to_shell);
  figure((leg + "_vs_floor").c_str(), to_floor);
}

// A folder on a tmpfs for the main job without disk waits: one mounted at
// `dir` (as root), else /dev/shm when it is a tmpfs. Returns an empty path
// when neither can be had, and whether it mounted one to unmount.
static fs::path tmpfs_folder(const fs::path& dir, bool& mounted) {
  mounted = false;
  fs::create_directories(dir);
  if (mount("tolm-bench", dir.c_str(), "tmpfs", 0, "size=1g,mode=0755") == 0) {
    mounted = true;
    return dir;
  }
  struct statfs shm {};
  if (statfs("/dev/shm", &shm) == 0 && shm.f_type == TMPFS_MAGIC &&
      access("/dev/shm", W_OK) == 0) {
    fs::path folder = "/dev/shm/tolm-bench-" + std::to_string(getpid());
    fs::create_directories(folder);
    return folder;
  }
  return {};
}

static void bench_main_job_on_tmpfs(const fs::path& build,
                                    const fs::path& bench,
                                    const fs::path& work,
                                    int rounds) {
  bool mounted = false;
  fs::path place = tmpfs_folder(work / "tmpfs", mounted);
  if (place.empty()) {
    std::printf(
        "Main job on a tmpfs: left out (no tmpfs could be mounted, and "
        "/dev/shm is none or not writable)\n");
    return;
  }
  std::printf("Laying out the realistic archive on a tmpfs (%s)...\n",
              mounted ? "mounted for the benchmark" : "/dev/shm");
  fs::path archive = place / "archive";
  make_sample_game(archive, kLargeSample);
  bench_main_job(build, bench, archive, place, rounds, true);
  fs::remove_all(archive);
  if (mounted)
    umount2(place.c_str(), MNT_DETACH);
  else
    fs::remove_all(place);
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
  std::vector<JobSide> sides = {{{wine, windows_exe, "install"},
                                 kMainJobAnswers,
                                 work / "wine-run",
                                 "TOLM.EXE under Wine"},
                                {{(build / "TOLM").string(), "install"},
                                 kMainJobAnswers,
                                 work / "native-run",
                                 "native TOLM"}};
  JobTimes times = take_turns(archive, sides, rounds);
  // The two builds write the same record lines, in another order.
  leave_out_undo_record(times.compared[1]);
  std::printf(
      "Main job under Wine (the same archive; %d rounds):\n"
      "  TOLM.EXE under Wine  median %.3f s\n"
      "  native TOLM          median %.3f s\n"
      "  ratio                median %.1f (times as long under Wine)\n",
      rounds, median(times.seconds[0]), median(times.seconds[1]),
      median_ratio(times, 0, 1));
  print_comparison(times, sides);
  figure("wine_s", median(times.seconds[0]));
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
  figure(megabytes == 10 ? "ini10_vs_sed" : "ini100_vs_sed", ratio);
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
static constexpr double kOtherModsGoal = 1.0;
// Another mod's file at every name the main job writes: each of its copies
// saves an original first.
static constexpr std::size_t kEveryName =
    std::numeric_limits<std::size_t>::max();
static constexpr double kEveryNameGoal = 1.0;
static constexpr double kUninstallGoal = 0.6;
// A scripted install against the dialogue's of the same choices, and the
// preview and the status against the install.
static constexpr double kScriptedGoal = 1.05;
static constexpr double kPreviewGoal = 0.1;
static constexpr double kStatusGoal = 0.1;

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
  std::vector<JobSide> sides = {
      {{(build / "TOLM").string(), "install"},
       kMainJobAnswers,
       work / "installer-over-mods",
       "installer"},
      {{"sh", (bench / "backup_job.sh").string(), "."},
       "",
       work / "script-over-mods",
       "shell script"},
      {{(build / "tolm_bench_floor").string()},
       "",
       work / "floor-over-mods",
       "floor"},
  };
  JobTimes times = take_turns(archive, sides, rounds);
  // The saved originals are compared; the record, the lock and the log for
  // support have no counterpart.
  leave_out_record_files(times.compared[1]);
  leave_out_record_files(times.compared[2]);
  double ratio = median_ratio(times, 0, 1);
  std::printf(
      "Main job over %zu files of other mods to back up%s (%d rounds):\n"
      "  installer     median %.3f s\n"
      "  shell script  median %.3f s (cp -p of the originals first)\n"
      "  floor         median %.3f s (the originals linked)\n"
      "  ratio         median %.3f (goal: at most %.1f): %s\n"
      "  installer / floor  median %.3f (shown only)\n",
      overwritten, every ? ", one at every name it writes" : "", rounds,
      median(times.seconds[0]), median(times.seconds[1]),
      median(times.seconds[2]), ratio, goal, verdict(ratio <= goal),
      median_ratio(times, 0, 2));
  std::string leg = every ? "every_name" : "other_mods";
  figure((leg + "_installer_s").c_str(), median(times.seconds[0]));
  figure((leg + "_shell_s").c_str(), median(times.seconds[1]));
  figure((leg + "_floor_s").c_str(), median(times.seconds[2]));
  figure((leg + "_vs_shell").c_str(), ratio);
  print_comparison(times, sides);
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
  figure("uninstall_s", median(uninstall_times));
  figure("uninstall_vs_install", ratio);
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
  figure("job_memory_growth_mb", growth, "%+.1f");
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
  std::vector<JobSide> sides = {
      {scripted, "", work / "scripted-run", "scripted"},
      {{(build / "TOLM").string(), "install"},
       kMainJobAnswers,
       work / "dialogue-run",
       "dialogue"}};
  JobTimes times = take_turns(archive, sides, rounds);
  leave_out_undo_record(times.compared[1]);
  double ratio = median_ratio(times, 0, 1);
  std::printf(
      "Scripted install of the main job against the dialogue's (%d rounds):\n"
      "  scripted  median %.3f s\n"
      "  dialogue  median %.3f s\n"
      "  ratio     median %.3f (goal: at most %.2f): %s\n",
      rounds, median(times.seconds[0]), median(times.seconds[1]), ratio,
      kScriptedGoal, verdict(ratio <= kScriptedGoal));
  print_comparison(times, sides);
  figure("scripted_vs_dialogue", ratio);

  std::vector<std::string> preview = scripted;
  preview[1] = "preview";
  std::vector<std::string> status = {(build / "TOLM").string(), "status"};
  fs::path dir = work / "preview-run";
  std::vector<double> preview_times, install_times, status_times,
      preview_ratios, status_ratios;
  bool unchanged = true, all_ok = true;
  for (int round = 0; round < rounds; ++round) {
    fresh_copy(archive, dir);
    auto before = tree_of(dir);
    Run looked = run_child(preview, dir, "");
    unchanged = unchanged && tree_of(dir) == before;
    Run installed = run_child(scripted, dir, "");
    sync();
    Run told = run_child(status, dir, "");
    all_ok = all_ok && looked.ok && installed.ok && told.ok;
    preview_times.push_back(looked.seconds);
    install_times.push_back(installed.seconds);
    status_times.push_back(told.seconds);
    preview_ratios.push_back(looked.seconds / installed.seconds);
    status_ratios.push_back(told.seconds / installed.seconds);
    std::printf("  round %d: preview %.3f s, install %.3f s, status %.3f s\n",
                round + 1, looked.seconds, installed.seconds, told.seconds);
  }
  double preview_ratio = median(preview_ratios);
  double status_ratio = median(status_ratios);
  std::printf(
      "Preview and status of the main job against its install (%d rounds):\n"
      "  preview           median %.3f s (before the install)\n"
      "  install           median %.3f s\n"
      "  status            median %.3f s (after the install)\n"
      "  preview / install median %.3f (goal: at most %.2f): %s\n"
      "  status / install  median %.3f (goal: at most %.2f): %s\n"
      "  result            %s\n",
      rounds, median(preview_times), median(install_times),
      median(status_times), preview_ratio, kPreviewGoal,
      verdict(preview_ratio <= kPreviewGoal), status_ratio, kStatusGoal,
      verdict(status_ratio <= kStatusGoal),
      unchanged ? "the preview changed nothing"
                : "the preview CHANGED the folder");
  if (!all_ok)
    std::printf("  warning: a run did not end with status 0\n");
  figure("preview_vs_install", preview_ratio);
  figure("status_vs_install", status_ratio);
  fs::remove_all(dir);
}

// The counts of the tools that look inside a run: the user instructions
// (valgrind's callgrind) and the system calls (strace -c -f) of the large
// install against the floor's, and how they grow with 4 and 10 times the
// archive's files. Each is one run on a fresh copy: the counts hardly vary
// from run to run.
static constexpr double kInstructionsGoal = 100e6;
static constexpr double kSystemCallsGoal = 1.2;
static constexpr double kGrowthGoal = 1.1;
static constexpr int kScales[] = {4, 10};

static bool on_path(const char* tool) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path == nullptr ? "" : path;
  while (!dirs.empty()) {
    std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? "" : dirs.substr(colon + 1);
    if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0)
      return true;
  }
  return false;
}

// One run of `argv` with `input` on a fresh copy of `archive` under
// `tool` (its words before the command), which writes its report to
// `report`; returns the report's text, empty when the run failed.
static std::string report_of(const std::vector<std::string>& tool,
                             const std::vector<std::string>& argv,
                             const std::string& input,
                             const fs::path& archive,
                             const fs::path& dir,
                             const fs::path& report) {
  fresh_copy(archive, dir);
  fs::remove(report);
  std::vector<std::string> words = tool;
  words.insert(words.end(), argv.begin(), argv.end());
  Run run = run_child(words, dir, input);
  std::string text = run.ok && fs::exists(report) ? read_file(report) : "";
  fs::remove(report);
  fs::remove_all(dir);
  return text;
}

// The user instructions of one run, from callgrind's "summary:" line; 0
// when there is none.
static double instructions_of(const std::vector<std::string>& argv,
                              const std::string& input,
                              const fs::path& archive,
                              const fs::path& work) {
  fs::path report = work / "callgrind.out";
  std::string text =
      report_of({"valgrind", "--tool=callgrind",
                 "--callgrind-out-file=" + report.string()},
                argv, input, archive, work / "count-run", report);
  for (const char* key : {"\nsummary: ", "\ntotals: "}) {
    std::size_t at = text.find(key);
    if (at != std::string::npos)
      return std::strtod(text.c_str() + at + std::strlen(key), nullptr);
  }
  return 0;
}

// The system calls of one run and its children, from strace's total line
// ("100.00 SECONDS USECS/CALL CALLS [ERRORS] total"); 0 when there is none.
static double system_calls_of(const std::vector<std::string>& argv,
                              const std::string& input,
                              const fs::path& archive,
                              const fs::path& work) {
  fs::path report = work / "strace.txt";
  std::string text =
      report_of({"strace", "-c", "-f", "-o", report.string()}, argv, input,
                archive, work / "count-run", report);
  std::size_t end = text.rfind(" total");
  if (end == std::string::npos)
    return 0;
  std::size_t start = text.rfind('\n', end);
  start = start == std::string::npos ? 0 : start + 1;
  std::vector<std::string> words;
  std::string line = text.substr(start, end - start);
  for (std::size_t at = 0; at < line.size();) {
    std::size_t from = line.find_first_not_of(' ', at);
    if (from == std::string::npos)
      break;
    std::size_t to = line.find(' ', from);
    words.push_back(line.substr(from, to - from));
    at = to == std::string::npos ? line.size() : to;
  }
  return words.size() >= 4 ? std::strtod(words[3].c_str(), nullptr) : 0;
}

static std::size_t archive_files(const fs::path& game) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(game)) {
    if (entry.is_regular_file() &&
        in_archive(fs::relative(entry.path(), game).generic_string()))
      ++count;
  }
  return count;
}

static SampleSize scaled(int times) {
  SampleSize size = kLargeSample;
  size.item_files *= static_cast<std::size_t>(times);
  size.critter_files *= static_cast<std::size_t>(times);
  size.sound_files *= static_cast<std::size_t>(times);
  return size;
}

static void bench_counts(const fs::path& build,
                         const fs::path& bench,
                         const fs::path& work) {
  bool valgrind = on_path("valgrind");
  bool strace = on_path("strace");
  if (!valgrind)
    std::printf(
        "User instructions: left out (no valgrind here; the project's "
        "package list does not install it)\n");
  if (!strace)
    std::printf(
        "System calls: left out (no strace here; the project's package list "
        "does not install it)\n");
  if (!valgrind && !strace)
    return;
  std::vector<std::string> installer = {(build / "TOLM").string(), "install"};
  std::vector<std::string> floor = {(build / "tolm_bench_floor").string()};
  std::vector<std::string> bare_floor = {floor[0], "--no-fingerprints"};
  std::vector<std::string> shell = {"sh", (bench / "shell_job.sh").string(),
                                    "."};
  fs::path archive = work / "archive-counts";
  std::printf("Laying out the realistic archive for the counts...\n");
  make_sample_game(archive, kLargeSample);
  std::size_t files = archive_files(archive);
  double instructions = 0, calls = 0;
  if (valgrind) {
    instructions = instructions_of(installer, kMainJobAnswers, archive, work);
    double of_floor = instructions_of(floor, "", archive, work);
    double of_bare = instructions_of(bare_floor, "", archive, work);
    std::printf(
        "User instructions of the large install (callgrind, %zu archive "
        "files):\n"
        "  installer                   %.1f M (%.0f per archive file)\n"
        "  floor                       %.1f M\n"
        "  floor without fingerprints  %.1f M\n"
        "  goal: at most %.0f M: %s\n",
        files, instructions / 1e6, instructions / static_cast<double>(files),
        of_floor / 1e6, of_bare / 1e6, kInstructionsGoal / 1e6,
        verdict(instructions > 0 && instructions <= kInstructionsGoal));
    figure("instructions_m", instructions / 1e6, "%.1f");
    figure("floor_instructions_m", of_floor / 1e6, "%.1f");
    figure("bare_floor_instructions_m", of_bare / 1e6, "%.1f");
  }
  if (strace) {
    calls = system_calls_of(installer, kMainJobAnswers, archive, work);
    double of_floor = system_calls_of(floor, "", archive, work);
    double of_bare = system_calls_of(bare_floor, "", archive, work);
    double of_shell = system_calls_of(shell, "", archive, work);
    double ratio = of_floor > 0 ? calls / of_floor : 0;
    double per_file = static_cast<double>(files);
    std::printf(
        "System calls of the large install (strace -c -f, %zu archive "
        "files):\n"
        "  installer                   %.0f (%.2f per archive file)\n"
        "  floor                       %.0f (%.2f per archive file)\n"
        "  floor without fingerprints  %.0f\n"
        "  shell script                %.0f (all its processes)\n"
        "  installer / floor           %.3f (goal: at most %.1f): %s\n",
        files, calls, calls / per_file, of_floor, of_floor / per_file, of_bare,
        of_shell, ratio, kSystemCallsGoal,
        verdict(calls > 0 && ratio <= kSystemCallsGoal));
    figure("system_calls", calls, "%.0f");
    figure("floor_system_calls", of_floor, "%.0f");
    figure("bare_floor_system_calls", of_bare, "%.0f");
    figure("shell_system_calls", of_shell, "%.0f");
    figure("system_calls_vs_floor", ratio);
  }
  fs::remove_all(archive);
  for (int times : kScales) {
    std::printf("Laying out %d times the realistic archive's files...\n",
                times);
    make_sample_game(archive, scaled(times));
    double more_files = static_cast<double>(archive_files(archive)) /
                        static_cast<double>(files);
    std::printf("Growth at %d times the archive (%.2f times its files):\n",
                times, more_files);
    std::string scale = std::to_string(times) + "x";
    if (valgrind && instructions > 0) {
      double more = instructions_of(installer, kMainJobAnswers, archive, work) /
                    instructions;
      double growth = more / more_files;
      std::printf(
          "  instructions  %.2f times (%.3f of the files' growth; goal: at "
          "most %.1f): %s\n",
          more, growth, kGrowthGoal, verdict(growth <= kGrowthGoal));
      figure(("instructions_growth_" + scale).c_str(), growth);
    }
    if (strace && calls > 0) {
      double more =
          system_calls_of(installer, kMainJobAnswers, archive, work) / calls;
      double growth = more / more_files;
      std::printf(
          "  system calls  %.2f times (%.3f of the files' growth; goal: at "
          "most %.1f): %s\n",
          more, growth, kGrowthGoal, verdict(growth <= kGrowthGoal));
      figure(("system_calls_growth_" + scale).c_str(), growth);
    }
    fs::remove_all(archive);
  }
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
  // A tmpfs that a stopped run left mounted goes first, and its files
  // with it.
  umount2((work / "tmpfs").c_str(), MNT_DETACH);
  fs::remove_all(work);
  fs::create_directories(work);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  figure("rounds", rounds, "%.0f");
  fs::path archive = work / "archive";
  std::printf("Laying out the realistic archive...\n");
  make_sample_game(archive, kLargeSample);
  bench_main_job(build, bench, archive, work, rounds, false);
  bench_main_job_on_tmpfs(build, bench, work, rounds);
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
  figure("ini_memory_growth_mb", growth, "%+.1f");
  bench_counts(build, bench, work);
  fs::remove_all(work);
  std::printf("Figures: %s\n", all_figures.c_str());
  return 0;
}
