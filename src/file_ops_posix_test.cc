#include "file_ops.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace fs = std::filesystem;

// What file_ops does with what only POSIX file systems have: permission
// bits and times to the nanosecond, links, a file size limit, a FIFO. The
// tests of both builds are in file_ops_test.cc.

namespace {

// A modification time well in the past, with a fraction of a second.
constexpr timespec kOldTime = {1000000000, 123456789};

void set_times(const fs::path& file, const timespec& time) {
  const timespec times[2] = {time, time};
  ASSERT_EQ(0, utimensat(AT_FDCWD, file.c_str(), times, 0));
}

struct stat stat_of(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(0, lstat(file.c_str(), &info)) << file;
  return info;
}

// Bytes that are not the same in each block of the copy, across more than
// one block.
std::string large_contents() {
  std::string text;
  for (int i = 0; text.size() < 700000; ++i)
    text += "line " + std::to_string(i) + "\n";
  return text;
}

struct CopyCase {
  const char* name;
  // What lies at the target's name before the copy: nothing, a file, a
  // read-only file, a link.
  enum { none, file, read_only_file, link } leftover;
  mode_t source_mode;
};

TEST(FileOpsPosixTest, CopyIsWholeWithTheSourcesModeAndTime) {
  const CopyCase cases[] = {
      {"no leftover", CopyCase::none, 0644},
      {"a read-only source", CopyCase::none, 0444},
      {"an executable source", CopyCase::none, 0755},
      {"a leftover file", CopyCase::file, 0644},
      {"a read-only leftover", CopyCase::read_only_file, 0644},
      {"a leftover link: replaced, what it points at kept", CopyCase::link,
       0600},
  };
  const std::string contents = large_contents();
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The file layer takes paths relative to the game folder it runs in.
    ScratchDir dir;
    dir.enter();
    fs::path from = "source.PRO";
    fs::path to = "copy.PRO";
    fs::path elsewhere = "elsewhere";
    write_file(from, contents);
    write_file(elsewhere, "not to be touched");
    ASSERT_EQ(0, chmod(from.c_str(), c.source_mode));
    set_times(from, kOldTime);
    if (c.leftover == CopyCase::file || c.leftover == CopyCase::read_only_file)
      write_file(to, "a leftover, longer than nothing");
    if (c.leftover == CopyCase::read_only_file)
      ASSERT_EQ(0, chmod(to.c_str(), 0444));
    if (c.leftover == CopyCase::link)
      fs::create_symlink(elsewhere, to);

    std::error_code error;
    EXPECT_TRUE(copy_file_exact(from, to, error)) << error.message();
    EXPECT_FALSE(error);
    EXPECT_TRUE(read_file(to) == contents);
    struct stat copy = stat_of(to);
    EXPECT_TRUE(S_ISREG(copy.st_mode));
    EXPECT_EQ(c.source_mode, copy.st_mode & 07777);
    EXPECT_EQ(kOldTime.tv_sec, copy.st_mtim.tv_sec);
    EXPECT_EQ(kOldTime.tv_nsec, copy.st_mtim.tv_nsec);
    EXPECT_EQ("not to be touched", read_file(elsewhere));
  }
}

// Runs the copy in a child process whose files may grow to `limit` bytes,
// with SIGXFSZ ignored as a shell may leave it; true when it said it copied.
bool copy_under_size_limit(const fs::path& from,
                           const fs::path& to,
                           rlim_t limit,
                           std::string& message) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0)
    return false;
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    std::error_code error;
    bool copied = copy_file_exact(from, to, error);
    std::string said = error.message();
    if (write(pipe_fds[1], said.data(), said.size()) < 0)
      _exit(3);
    _exit(copied ? 0 : 1);
  }
  close(pipe_fds[1]);
  char buffer[256];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    message.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A copy from a file beside the target, and from one on another file
// system, which the system may not copy across by itself.
TEST(FileOpsPosixTest, ACopyCutShortFailsAndLeavesNoFile) {
  ScratchDir dir;
  dir.enter();
  // Each source by its name in the game folder: the second one a link to a
  // file on another file system, as an archive folder kept elsewhere is.
  std::vector<std::pair<fs::path, fs::path>> sources = {
      {"source.PRO", "source.PRO"}};
  struct stat shm {};
  struct stat here {};
  if (stat("/dev/shm", &shm) == 0 && stat(dir.path().c_str(), &here) == 0 &&
      shm.st_dev != here.st_dev && access("/dev/shm", W_OK) == 0)
    sources.push_back(
        {"shm.PRO", "/dev/shm/tolm-file-ops-test-" + std::to_string(getpid())});
  const std::string contents = large_contents();
  for (const auto& [from, real] : sources) {
    SCOPED_TRACE(real);
    fs::path to = "copy.PRO";
    write_file(real, contents);
    if (from != real)
      fs::create_symlink(real, from);
    write_file(to, "a leftover");
    // Room for more than one block but not for the whole file.
    std::string message;
    EXPECT_FALSE(
        copy_under_size_limit(from, to, contents.size() / 2 + 1000, message));
    EXPECT_EQ(std::make_error_code(std::errc::file_too_large).message(),
              message);
    EXPECT_FALSE(fs::exists(fs::symlink_status(to)));
    EXPECT_TRUE(read_file(from) == contents);

    // A file that fits is copied under the same limit.
    message.clear();
    EXPECT_TRUE(copy_under_size_limit(from, to, contents.size(), message))
        << message;
    EXPECT_TRUE(read_file(to) == contents);
    fs::remove(from);
    fs::remove(real);
  }
}

TEST(FileOpsPosixTest, NothingIsMadeWithoutASourceFile) {
  ScratchDir dir;
  dir.enter();
  fs::create_directory("folder");
  ASSERT_EQ(0, mkfifo("fifo", 0644));
  const std::pair<const char*, std::errc> sources[] = {
      {"missing", std::errc::no_such_file_or_directory},
      {"folder", std::errc::is_a_directory},
      {"fifo", std::errc::invalid_argument},
  };
  for (const auto& [name, why] : sources) {
    SCOPED_TRACE(name);
    fs::path to = "copy";
    std::error_code error;
    EXPECT_FALSE(copy_file_exact(name, to, error));
    EXPECT_EQ(std::make_error_code(why), error);
    EXPECT_FALSE(fs::exists(fs::symlink_status(to)));
  }
}

}  // namespace
