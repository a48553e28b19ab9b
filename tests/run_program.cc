#include "run_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string_view>
#include <utility>

#include "scratch_dir.h"
#include "test_clock.h"

namespace fs = std::filesystem;

// How long to wait for output before looking whether the installer ended.
static constexpr long kPollMs = 50;
// How often a run with a kill condition asks it.
static constexpr long kKillPollNanoseconds = 50000;

std::string installer_under_test() {
  const char* binary = getenv("TOLM_BINARY");
  if (binary == nullptr || *binary == '\0') {
    std::fprintf(stderr,
                 "TOLM_BINARY is not set: name the installer to test in it "
                 "(ctest sets it)\n");
    std::exit(2);
  }
  // The runs start in the game folder: a path relative to here would name
  // nothing there.
  std::string name = binary;
  return name.find('/') == std::string::npos ? name
                                             : fs::absolute(name).string();
}

std::vector<std::string> runner_words(const std::string& program) {
  std::vector<std::string> words;
  if (const char* runner = getenv("TOLM_RUNNER")) {
    std::istringstream in(runner);
    for (std::string word; in >> word;)
      words.push_back(word);
  }
  words.push_back(program.empty() ? installer_under_test() : program);
  return words;
}

std::string why_not_as_nobody() {
  if (geteuid() != 0)
    return "only root can run a program as nobody";
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0)
    return "setpriv is missing, so nobody cannot be switched to";
  const char* prefix = getenv("TOLM_NOBODY_WINEPREFIX");
  std::error_code ec;
  if (running_windows_build() &&
      (prefix == nullptr || !fs::exists(fs::path(prefix) / "system.reg", ec)))
    return "there is no Wine prefix that nobody owns (TOLM_NOBODY_WINEPREFIX)";
  return "";
}

bool give_to_nobody(const fs::path& dir, bool with_folder) {
  if (with_folder && lchown(dir.c_str(), kNobody, kNobody) != 0)
    return false;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (lchown(it->path().c_str(), kNobody, kNobody) != 0)
      return false;
  }
  return !ec;
}

bool running_windows_build() {
  const char* runner = getenv("TOLM_RUNNER");
  return runner != nullptr && *runner != '\0';
}

std::string crlf_to_lf(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      continue;
    result += text[i];
  }
  return result;
}

// A new empty file's name, the file closed.
// True once the process has ended, which is left unreaped: a zombie keeps
// its number and its group's number from being given to a new process.
// With wait, waits for the end.
static bool has_ended(pid_t pid, bool wait = false) {
  siginfo_t info{};
  int flags = WEXITED | WNOWAIT | (wait ? 0 : WNOHANG);
  if (waitid(P_PID, static_cast<id_t>(pid), &info, flags) != 0)
    return errno != EINTR;
  return info.si_pid == pid;
}

static std::string temporary_name() {
  char name[] = "/tmp/tolm-run-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0)
    abort();
  close(fd);
  return name;
}

// GNU time's report: a line on how the installer ended when that was not
// status 0, then the peak in kilobytes. An installer killed by a signal
// counts as killed, not as time's own status 128 + signal.
static void read_memory_report(const std::string& name, RunResult& result) {
  std::istringstream report(read_file(name));
  unlink(name.c_str());
  for (std::string line; std::getline(report, line);) {
    if (line.rfind("Command terminated by signal", 0) == 0)
      result.exit_status = -1;
    else if (!line.empty() &&
             line.find_first_not_of("0123456789") == std::string::npos)
      result.max_rss_kb = std::stol(line);
  }
}

// A file holding `input`, open for reading from its start.
static int script_file(const std::string& input) {
  char input_name[] = "/tmp/tolm-input-XXXXXX";
  int input_fd = mkstemp(input_name);
  if (input_fd < 0)
    abort();
  unlink(input_name);
  size_t written = 0;
  while (written < input.size()) {
    ssize_t n = write(input_fd, input.data() + written, input.size() - written);
    if (n <= 0)
      abort();
    written += static_cast<size_t>(n);
  }
  lseek(input_fd, 0, SEEK_SET);
  return input_fd;
}

// Keeps the start and the end of the output, at most `limit` bytes each,
// and counts all of it.
struct OutputKeeper {
  explicit OutputKeeper(size_t limit) : limit(limit) {}

  void add(std::string_view chunk, RunResult& result) {
    result.output_bytes += static_cast<long long>(chunk.size());
    for (char c : chunk)
      result.output_lines += c == '\n';
    head.append(chunk.substr(0, limit - std::min(limit, head.size())));
    if (limit == std::string::npos)
      return;
    recent.append(chunk);
    if (recent.size() > 2 * limit)
      recent.erase(0, recent.size() - limit);
  }

  std::string tail() const {
    if (limit == std::string::npos)
      return head;
    return recent.substr(recent.size() - std::min(limit, recent.size()));
  }

  size_t limit;
  std::string head;
  std::string recent;
};

// Copies of the programs that the user nobody is to run, made once per
// test program in a scratch folder of its own that nobody may enter and
// read, and removed at its end: the checkout may lie in a folder only root
// can enter (a home folder of mode 700), where nobody could start no
// program of the build's.
class NobodysCopies {
 public:
  ~NobodysCopies() {
    std::error_code ec;
    if (!folder_.empty())
      fs::remove_all(folder_, ec);
  }

  // The copy of `program` (a path), made at the first call.
  const std::string& of(const std::string& program) {
    auto found = copies_.find(program);
    if (found != copies_.end())
      return found->second;
    if (folder_.empty()) {
      folder_ = make_scratch_folder();
      fs::permissions(folder_, fs::perms(0755));
    }
    // A folder of its own per program, so that each keeps its name.
    fs::path copy =
        folder_ / std::to_string(copies_.size()) / fs::path(program).filename();
    fs::create_directory(copy.parent_path());
    fs::permissions(copy.parent_path(), fs::perms(0755));
    fs::copy_file(program, copy);
    fs::permissions(copy, fs::perms(0755));
    return copies_[program] = copy.string();
  }

 private:
  fs::path folder_;
  std::map<std::string, std::string> copies_;
};

// The words that start `program` as nobody: the program (the last of the
// runner's words) replaced by its copy when it is named by a path.
static std::vector<std::string> as_nobody(std::vector<std::string> words) {
  static NobodysCopies copies;
  std::string& program = words.back();
  if (program.find('/') != std::string::npos)
    program = copies.of(program);
  std::string nobody = std::to_string(kNobody);
  words.insert(words.begin(), {"setpriv", "--reuid=" + nobody,
                               "--regid=" + nobody, "--clear-groups", "--"});
  return words;
}

// A line that Wine itself prints when it cannot start a process: "wine: "
// and what failed, or a line of its error channel, "err:", either of them
// perhaps after the number of the process ("0024:err:..."). A report of an
// exception is not one: it comes from a program that had started.
static bool is_wine_start_up_line(std::string_view line) {
  if (line.find("Unhandled") != std::string_view::npos)
    return false;
  size_t digits = line.find_first_not_of("0123456789abcdef");
  if (digits != std::string_view::npos && digits > 0 && line[digits] == ':')
    line.remove_prefix(digits + 1);
  return line.rfind("wine: ", 0) == 0 || line.rfind("err:", 0) == 0;
}

bool died_in_wine_start_up(const std::string& output, int exit_status) {
  if (exit_status != 1)
    return false;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (!is_wine_start_up_line(line))
      return false;
  }
  return true;
}

// One run of `words` in `game_dir`, as run_installer_in says.
static RunResult run_once(const fs::path& game_dir,
                          std::vector<std::string> words,
                          const RunOptions& options) {
  // GNU time reports the peak of the installer alone; a figure taken here
  // would also count this test process, which the child shares at first.
  std::string memory_report;
  if (options.measure_memory) {
    memory_report = temporary_name();
    words.insert(words.begin(),
                 {"time", "--format=%M", "--output=" + memory_report, "--"});
  }

  // Standard input comes from a file, so it ends where the script ends.
  int input_fd = -1;
  if (options.input_from == InputFrom::script)
    input_fd = script_file(options.input);
  else if (options.input_from == InputFrom::dev_null)
    input_fd = open("/dev/null", O_RDONLY);

  // Wine's server and its helper processes, when the run starts them,
  // would inherit the file size limit (and fail to save the registry) and
  // the output pipe; start them first, for a while.
  if (options.file_size_limit && running_windows_build()) {
    std::string start = "wineserver -p30 >/dev/null 2>&1; " +
                        std::string(getenv("TOLM_RUNNER")) +
                        " cmd /c exit </dev/null >/dev/null 2>&1";
    std::system(start.c_str());
  }

  // Standard error apart: into a file, read once the run has ended.
  int errors_fd = -1;
  if (options.errors_apart)
    errors_fd = script_file("");

  int out_pipe[2];
  if (pipe(out_pipe) != 0)
    abort();
  pid_t pid = fork();
  if (pid == 0) {
    // Its own process group, so that a hanging run is stopped whole.
    setpgid(0, 0);
    if (chdir(game_dir.c_str()) != 0)
      _exit(127);
    // Wine refuses a prefix that belongs to another user.
    const char* nobody_prefix = getenv("TOLM_NOBODY_WINEPREFIX");
    if (options.as_nobody && running_windows_build() && nobody_prefix)
      setenv("WINEPREFIX", nobody_prefix, 1);
    // A sanitized build holds back what it freed, for a while, to catch
    // its later use: a run whose memory is measured frees at once, so that
    // the peak is what the installer holds.
    if (const char* sanitized = getenv("ASAN_OPTIONS");
        sanitized != nullptr && options.measure_memory)
      setenv("ASAN_OPTIONS",
             (std::string(sanitized) +
              ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0")
                 .c_str(),
             1);
    if (input_fd >= 0)
      dup2(input_fd, 0);
    else
      close(0);
    dup2(out_pipe[1], 1);
    dup2(out_pipe[1], 2);
    for (auto [fd, to] :
         {std::pair(1, &options.stdout_to), std::pair(2, &options.stderr_to)}) {
      int file = to->empty()
                     ? -1
                     : open(to->c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (file >= 0)
        dup2(file, fd);
    }
    close(out_pipe[0]);
    close(out_pipe[1]);
    if (errors_fd >= 0) {
      dup2(errors_fd, 2);
      close(errors_fd);
    }
    if (!options.output_file.empty()) {
      int fd =
          open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0)
        _exit(127);
      dup2(fd, 1);
      close(fd);
    }
    if (options.output_pipe_closed) {
      int unread[2];
      if (pipe(unread) != 0)
        _exit(127);
      close(unread[0]);
      dup2(unread[1], 1);
      close(unread[1]);
    }
    signal(SIGPIPE, options.output_pipe_closed ? SIG_IGN : SIG_DFL);
    if (input_fd > 0)
      close(input_fd);
    signal(SIGXFSZ, options.ignore_file_size_signal ? SIG_IGN : SIG_DFL);
    if (options.file_size_limit) {
      rlimit limit{};
      limit.rlim_cur = limit.rlim_max =
          static_cast<rlim_t>(*options.file_size_limit);
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    for (std::string& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // Here too, so that the group exists before any stop below.
  setpgid(pid, pid);
  close(out_pipe[1]);
  if (input_fd >= 0)
    close(input_fd);

  RunResult result;
  OutputKeeper kept(options.output_kept);
  TestClock::time_point start = TestClock::now();
  Deadline deadline(std::chrono::seconds(options.timeout_seconds));
  char buffer[65536];
  int status = 0;
  bool exited = false;
  bool killed = false;
  for (;;) {
    if (deadline.passed()) {
      result.timed_out = true;
      // The commands the installer started go too.
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      break;
    }
    if (options.kill_when && options.kill_when(kept.head)) {
      if (!options.after_kill)
        kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd fd{out_pipe[0], POLLIN, 0};
    timespec wait = {0, deadline.left_ms(kPollMs) * 1000000};
    if (options.kill_when)
      wait = {0, kKillPollNanoseconds};
    int ready = ppoll(&fd, 1, &wait, nullptr);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0) {
      // Nothing more to read and the installer has ended: done, even when a
      // helper it left behind (such as Wine's server) keeps the pipe open.
      if (exited)
        break;
      exited = has_ended(pid);
      continue;
    }
    if (ready < 0)
      continue;
    ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
    if (n <= 0)
      break;
    kept.add(std::string_view(buffer, static_cast<size_t>(n)), result);
  }
  close(out_pipe[0]);
  if (killed && options.after_kill) {
    while (!has_ended(pid, /*wait=*/true)) {
    }
    options.after_kill(pid);
    kill(-pid, SIGKILL);
  }
  // Reaped only now: until then its number, and its group's, cannot go to
  // another process, so no kill above can reach one the test did not start.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.seconds =
      std::chrono::duration<double>(TestClock::now() - start).count();
  if (!result.timed_out && WIFEXITED(status))
    result.exit_status = WEXITSTATUS(status);
  if (options.measure_memory)
    read_memory_report(memory_report, result);
  if (errors_fd >= 0) {
    std::string errors;
    char chunk[4096];
    lseek(errors_fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(errors_fd, chunk, sizeof chunk)) > 0;)
      errors.append(chunk, static_cast<size_t>(n));
    close(errors_fd);
    result.errors = crlf_to_lf(errors);
  }
  result.output = crlf_to_lf(kept.head);
  result.output_tail = crlf_to_lf(kept.tail());
  return result;
}

RunResult run_installer_in(const fs::path& game_dir,
                           const RunOptions& options) {
  std::vector<std::string> words = runner_words(options.program);
  if (options.as_nobody)
    words = as_nobody(words);
  for (const std::string& arg : options.args)
    words.push_back(arg);
  RunResult result = run_once(game_dir, words, options);
  // Once only, and only a run that Wine could not start: it changed nothing.
  bool whole = static_cast<size_t>(result.output_bytes) <= options.output_kept;
  if (running_windows_build() && whole &&
      died_in_wine_start_up(result.output, result.exit_status)) {
    std::cerr << "Wine could not start the run (status 1), which printed "
              << (result.output.empty() ? "nothing\n"
                                        : "only:\n" + result.output)
              << "so it is started once more\n";
    result = run_once(game_dir, words, options);
  }
  return result;
}

int expected_status(const std::vector<std::string>& args,
                    const std::string& output) {
  std::string word = args.empty() ? "" : args[0];
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (word != "uninstall")
    return 0;
  auto said = [&](const std::string& line) {
    return ("\n" + output).find("\n" + line) != std::string::npos;
  };
  if (said("Another TOLM installer is running in this folder"))
    return 3;
  if (said("TOLMBack cannot be locked here") || said("Cannot be read: "))
    return 6;
  if (said("The record in TOLMBack is damaged, so nothing") ||
      said("The record in TOLMBack cannot be read, so nothing") ||
      said("The record in TOLMBack was written by a newer"))
    return 5;
  if (said("No answer could be read"))
    return 7;
  if (said("TOLM is uninstalled. The game is as it was!\n") ||
      said("There is nothing of TOLM to undo in this folder.\n"))
    return 0;
  if (output.find(" (cannot be changed here).\n") != std::string::npos)
    return 6;
  return 4;
}

RunResult run_expecting_success(const fs::path& game_dir,
                                const std::vector<std::string>& args,
                                const std::string& input,
                                bool as_nobody) {
  RunOptions options;
  options.args = args;
  options.input = input;
  options.as_nobody = as_nobody;
  RunResult result = run_installer_in(game_dir, options);
  EXPECT_EQ(expected_status(args, result.output), result.exit_status)
      << result.output;
  EXPECT_FALSE(result.timed_out);
  return result;
}

int hold_lock(const fs::path& lock_file) {
  int fd = open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return -1;
  struct flock held {};
  held.l_type = F_WRLCK;
  held.l_whence = SEEK_SET;
  held.l_start = 0;
  held.l_len = 1;
  if (fcntl(fd, F_SETLK, &held) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}
