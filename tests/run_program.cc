#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "scratch_dir.h"

namespace fs = std::filesystem;

// How long to wait for output before looking whether the installer ended.
static constexpr long kPollMs = 50;

static std::vector<std::string> runner_words(const std::string& program) {
  std::vector<std::string> words;
  if (const char* runner = getenv("TOLM_RUNNER")) {
    std::istringstream in(runner);
    for (std::string word; in >> word;)
      words.push_back(word);
  }
  const char* binary = getenv("TOLM_BINARY");
  if (!program.empty())
    words.push_back(program);
  else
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
  std::vector<std::string> words = runner_words(options.program);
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

  int out_pipe[2];
  if (pipe(out_pipe) != 0)
    abort();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(game_dir.c_str()) != 0)
      _exit(127);
    // Wine refuses a prefix that belongs to another user.
    const char* nobody_prefix = getenv("TOLM_NOBODY_WINEPREFIX");
    if (options.as_nobody && running_windows_build() && nobody_prefix)
      setenv("WINEPREFIX", nobody_prefix, 1);
    dup2(input_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(out_pipe[1], 2);
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(input_fd);
    signal(SIGXFSZ, SIG_DFL);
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
  int status = 0;
  bool exited = false;
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsed_ms = (now.tv_sec - start.tv_sec) * 1000 +
                      (now.tv_nsec - start.tv_nsec) / 1000000;
    long left_ms = options.timeout_seconds * 1000L - elapsed_ms;
    if (left_ms <= 0) {
      result.timed_out = true;
      // The commands the installer started go too.
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      break;
    }
    pollfd fd{out_pipe[0], POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(std::min(left_ms, kPollMs)));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0) {
      // Nothing more to read and the installer has ended: done, even when a
      // helper it left behind (such as Wine's server) keeps the pipe open.
      if (exited)
        break;
      exited = waitpid(pid, &status, WNOHANG) == pid;
      continue;
    }
    if (ready < 0)
      continue;
    ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
    if (n <= 0)
      break;
    raw.append(buffer, static_cast<size_t>(n));
  }
  close(out_pipe[0]);
  if (!exited)
    waitpid(pid, &status, 0);
  if (!result.timed_out && WIFEXITED(status))
    result.exit_status = WEXITSTATUS(status);
  result.output = crlf_to_lf(raw);
  return result;
}
