#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "scratch_dir.h"

namespace fs = std::filesystem;

// How often a run with a kill condition asks it.
static constexpr long kKillPollNanoseconds = 50000;

static std::vector<std::string> runner_words() {
  std::vector<std::string> words;
  if (const char* runner = getenv("TOLM_RUNNER")) {
    std::istringstream in(runner);
    for (std::string word; in >> word;)
      words.push_back(word);
  }
  const char* binary = getenv("TOLM_BINARY");
  words.push_back(binary ? binary : "TOLM");
  return words;
}

bool running_windows_build() {
  const char* runner = getenv("TOLM_RUNNER");
  return runner != nullptr && *runner != '\0';
}

static std::string crlf_to_lf(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      continue;
    result += text[i];
  }
  return result;
}

RunResult run_installer_in(const fs::path& game_dir, const RunOptions& options) {
  std::vector<std::string> words = runner_words();
  if (options.as_nobody) {
    words.insert(words.begin(), {"setpriv", "--reuid=65534", "--regid=65534",
                                 "--clear-groups", "--"});
  }
  for (const std::string& arg : options.args)
    words.push_back(arg);

  // Standard input comes from a file, so it ends where the script ends.
  char input_name[] = "/tmp/tolm-input-XXXXXX";
  int input_fd = mkstemp(input_name);
  if (input_fd < 0)
    abort();
  unlink(input_name);
  size_t written = 0;
  while (written < options.input.size()) {
    ssize_t n = write(input_fd, options.input.data() + written,
                      options.input.size() - written);
    if (n <= 0)
      abort();
    written += static_cast<size_t>(n);
  }
  lseek(input_fd, 0, SEEK_SET);

  // Wine's server and its helper processes, when the run starts them,
  // would inherit the file size limit (and fail to save the registry) and
  // the output pipe; start them first, for a while.
  if (options.file_size_limit && running_windows_build()) {
    std::string start = "wineserver -p30 >/dev/null 2>&1; " +
                        std::string(getenv("TOLM_RUNNER")) +
                        " cmd /c exit </dev/null >/dev/null 2>&1";
    std::system(start.c_str());
  }

  int out_pipe[2];
  if (pipe(out_pipe) != 0)
    abort();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(game_dir.c_str()) != 0)
      _exit(127);
    dup2(input_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(out_pipe[1], 2);
    close(out_pipe[0]);
    close(out_pipe[1]);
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
  close(out_pipe[1]);
  close(input_fd);

  RunResult result;
  std::string raw;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  char buffer[65536];
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsed_ms = (now.tv_sec - start.tv_sec) * 1000 +
                      (now.tv_nsec - start.tv_nsec) / 1000000;
    long left_ms = options.timeout_seconds * 1000L - elapsed_ms;
    if (left_ms <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (options.kill_when && options.kill_when(raw)) {
      kill(pid, SIGKILL);
      break;
    }
    pollfd fd{out_pipe[0], POLLIN, 0};
    timespec wait = {left_ms / 1000, (left_ms % 1000) * 1000000};
    if (options.kill_when)
      wait = {0, kKillPollNanoseconds};
    int ready = ppoll(&fd, 1, &wait, nullptr);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      continue;
    ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
    if (n <= 0)
      break;
    raw.append(buffer, static_cast<size_t>(n));
  }
  close(out_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!result.timed_out && WIFEXITED(status))
    result.exit_status = WEXITSTATUS(status);
  result.output = crlf_to_lf(raw);
  return result;
}
