#include "at_once.h"
#include "file_copy.h"
#include "file_look.h"
#include "file_move.h"
#include "file_names.h"
#include "file_read.h"
#include "file_remove.h"
#include "file_sync.h"
#include "file_times.h"
#include "file_write.h"
#include "new_file.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "beneath-posix.h"
#include "captured_output.h"
#include "commands.h"
#include "copy_plan.h"
#include "fingerprint.h"
#include "folder_snapshot.h"
#include "game_lock.h"
#include "paths.h"
#include "platform_helpers.h"
#include "scratch_dir.h"
#include "test_clock.h"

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

namespace {

// Everything below `dir`, as folder_snapshot() gives it, with each entry's
// modification time to the nanosecond, the folder's own included.
std::string state_of(const fs::path& dir) {
  std::string state;
  auto add_time = [&state](const fs::path& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0)
      state += " @" + std::to_string(info.st_mtim.tv_sec) + "." +
               std::to_string(info.st_mtim.tv_nsec);
    state += "\n";
  };
  state += ".";
  add_time(dir);
  for (const auto& [path, item] : folder_snapshot(dir)) {
    state += path + ": " + item;
    add_time(dir / path);
  }
  return state;
}

// Gives every entry below `dir` one old time, so that a write shows.
void age_all(const fs::path& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const timespec times[2] = {kOldTime, kOldTime};
    utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  const timespec times[2] = {kOldTime, kOldTime};
  utimensat(AT_FDCWD, dir.c_str(), times, 0);
}

// A link planted in the game folder that leads out of it, and the paths
// through it that the operations are handed: `file` where a file is
// written or read, `folder` where a folder is made, listed or removed, and
// `windows_folder`, the same folder as a command line names it.
struct OutwardLink {
  const char* what;
  const char* link;
  // Where it points: "file" or "folder" below the outside folder, and
  // whether the link's text is relative to where it lies.
  const char* points_to;
  bool relative;
  const char* file;
  const char* folder;
  const char* windows_folder;
};

const OutwardLink kOutwardLinks[] = {
    {"the last component a link to a file", "data/proto/items/00000001.PRO",
     "file", false, "data/proto/items/00000001.PRO",
     "data/proto/items/00000001.PRO/sub", "data\\proto\\items"},
    {"a middle component a link to a folder", "data/proto", "folder", false,
     "data/proto/items/00000001.PRO", "data/proto/items", "data\\proto\\items"},
    {"a middle component a relative link that climbs out", "data/proto",
     "folder", true, "data/proto/items/00000001.PRO", "data/proto/items",
     "data\\proto\\items"},
    {"TOLMBack itself", "TOLMBack", "folder", false, "TOLMBack/record",
     "TOLMBack/1", "TOLMBack\\1"},
    {"TOLMBack/lock", "TOLMBack/lock", "file", false, "TOLMBack/lock",
     "TOLMBack/lock/sub", "TOLMBack\\lock"},
    {"TOLMBack/record", "TOLMBack/record", "file", true, "TOLMBack/record",
     "TOLMBack/record/sub", "TOLMBack\\record"},
    {"TOLMBack/gone", "TOLMBack/gone", "folder", false, "TOLMBack/gone/record",
     "TOLMBack/gone", "TOLMBack\\gone"},
    {"TOLMBack/1", "TOLMBack/1", "folder", true,
     "TOLMBack/1/data/proto/items/00000001.PRO", "TOLMBack/1/data",
     "TOLMBack\\1\\data"},
};

// What an operation did, to compare between the kernel's resolution and
// the walk: its result, as text.
using Operation = std::string (*)(const OutwardLink& link);

std::string yes_no(bool done) {
  return done ? "done" : "refused";
}

struct NamedOperation {
  const char* what;
  Operation run;
};

const NamedOperation kOperations[] = {
    {"read_whole_file",
     [](const OutwardLink& c) {
       std::string bytes;
       return yes_no(read_whole_file(c.file, bytes)) + " " + bytes;
     }},
    {"append_file",
     [](const OutwardLink& c) { return yes_no(append_file(c.file, "x\n")); }},
    {"make_folders",
     [](const OutwardLink& c) {
       return yes_no(make_folders(fs::path(c.folder) / "new"));
     }},
    {"remove_tree of the folder",
     [](const OutwardLink& c) { return yes_no(remove_tree(c.folder)); }},
    {"remove_tree of the file",
     [](const OutwardLink& c) { return yes_no(remove_tree(c.file)); }},
    {"remove_tree of the link",
     [](const OutwardLink& c) { return yes_no(remove_tree(c.link)); }},
    {"move_file_over onto the file",
     [](const OutwardLink& c) {
       return yes_no(move_file_over("mine.txt", c.file));
     }},
    {"move_file_over from the file",
     [](const OutwardLink& c) {
       return yes_no(move_file_over(c.file, "taken.txt"));
     }},
    {"remove_file",
     [](const OutwardLink& c) { return yes_no(remove_file(c.file)); }},
    {"remove_files, among files of the game's own",
     [](const OutwardLink& c) {
       std::vector<fs::path> files;
       for (int i = 0; i < 60; ++i) {
         files.emplace_back("own" + std::to_string(i));
         write_file(files.back(), "x");
       }
       files.insert(files.begin() + 30, c.file);
       std::vector<char> gone = remove_files(files);
       std::string result = yes_no(gone[30]);
       for (size_t i = 0; i < files.size(); ++i) {
         if (i != 30 && (!gone[i] || fs::exists(files[i])))
           result += ", " + files[i].string() + " left";
       }
       return result;
     }},
    {"remove_empty_folder",
     [](const OutwardLink& c) {
       return yes_no(remove_empty_folder(c.folder));
     }},
    {"keep_as into the file",
     [](const OutwardLink& c) {
       std::error_code error;
       return yes_no(keep_as("mine.txt", c.file, error));
     }},
    {"keep_as of the file",
     [](const OutwardLink& c) {
       std::error_code error;
       return yes_no(keep_as(c.file, "kept.txt", error));
     }},
    {"keep_link_as into the file",
     [](const OutwardLink& c) {
       return yes_no(keep_link_as("a-link", c.file));
     }},
    {"create_new_file",
     [](const OutwardLink& c) {
       return yes_no(create_new_file(fs::path(c.folder) / "new.txt"));
     }},
    {"replace_file",
     [](const OutwardLink& c) {
       return yes_no(replace_file("mine.txt", c.file));
     }},
    {"copy_file_exact",
     [](const OutwardLink& c) {
       std::error_code error;
       return yes_no(copy_file_exact("mine.txt", c.file, error));
     }},
    {"copy_file_new",
     [](const OutwardLink& c) {
       std::error_code error;
       return yes_no(
           copy_file_new("mine.txt", fs::path(c.folder) / "new.txt", error));
     }},
    {"write_at",
     [](const OutwardLink& c) {
       return std::to_string(static_cast<int>(write_at(c.file, 0, "XX", 2)));
     }},
    {"set_file_time",
     [](const OutwardLink& c) { return yes_no(set_file_time(c.file, 0)); }},
    {"take_game_lock and write_lock_note",
     [](const OutwardLink& c) {
       LockResult taken = take_game_lock(c.file);
       bool noted = taken == LockResult::taken && write_lock_note("12");
       release_game_lock();
       return std::to_string(static_cast<int>(taken)) + " " + yes_no(noted);
     }},
    {"take_game_lock in the folder",
     [](const OutwardLink& c) {
       LockResult taken = take_game_lock(fs::path(c.folder) / "lock");
       bool noted = taken == LockResult::taken && write_lock_note("12");
       release_game_lock();
       return std::to_string(static_cast<int>(taken)) + " " + yes_no(noted);
     }},
    {"XCOPY into the folder",
     [](const OutwardLink& c) {
       std::string line = std::string("XCOPY waa\\all\\*.* ") +
                          c.windows_folder + " /K /I /Q /R /Y";
       CommandResult result;
       std::string said =
           captured_output([&] { result = run_command_line(line); });
       return std::to_string(result.exit_code) + " " + said;
     }},
    {"XCOPY of one file onto the file",
     [](const OutwardLink& c) {
       std::string target = c.file;
       std::replace(target.begin(), target.end(), '/', '\\');
       std::string line = "XCOPY mine.txt " + target + " /K /Q /R /Y";
       CommandResult result;
       std::string said =
           captured_output([&] { result = run_command_line(line); });
       return std::to_string(result.exit_code) + " " + said;
     }},
    {"RD /S /Q of the folder",
     [](const OutwardLink& c) {
       std::string line = std::string("RD /S /Q ") + c.windows_folder;
       CommandResult result;
       std::string said =
           captured_output([&] { result = run_command_line(line); });
       return std::to_string(result.exit_code) + " " + said;
     }},
};

// Lays out a game folder (the current folder) with the archive's files
// and what the installer keeps, and an outside folder holding a file and a
// folder of the same names, then plants the link.
void lay_out_with_link(const OutwardLink& c, const fs::path& outside) {
  write_file(outside / "file", "the player's own file\n");
  write_file(outside / "folder/items/00000001.PRO", "another game's file\n");
  write_file(outside / "folder/record", "someone's notes\n");
  write_file(outside / "folder/data/proto/items/00000001.PRO", "kept\n");
  fs::create_directories(outside / "folder/1");
  fs::create_directories(outside / "folder/sub");
  write_file("waa/all/00000001.PRO", "the mod's file\n");
  write_file("mine.txt", "the installer's file\n");
  fs::create_symlink("mine.txt", "a-link");
  fs::create_directories("data/proto/items");
  write_file("TOLMBack/record", "version 2\n");
  fs::path link = c.link;
  fs::remove_all(link);
  fs::create_directories(link.parent_path().empty() ? "." : link.parent_path());
  fs::path target = outside / c.points_to;
  if (c.relative)
    target = target.lexically_relative(fs::absolute(link).parent_path());
  fs::create_symlink(target, link);
  age_all(outside);
}

// Runs every operation on every planted link, by the kernel's resolution
// or by the walk, and gives each answer by case and operation.
std::map<std::string, std::string> run_every_operation(bool walk) {
  std::map<std::string, std::string> answers;
  force_component_walk(walk);
  for (const OutwardLink& c : kOutwardLinks) {
    for (const NamedOperation& op : kOperations) {
      std::string name = std::string(c.what) + ", " + op.what;
      SCOPED_TRACE(name + (walk ? " (walk)" : ""));
      ScratchDir outside;
      ScratchDir game;
      game.enter();
      lay_out_with_link(c, outside.path());
      std::string before = state_of(outside.path());
      answers[name] = op.run(c);
      EXPECT_EQ(before, state_of(outside.path()));
      // Whatever the game folder now holds, for the two ways to agree on,
      // the outside folder's own name left out.
      for (const auto& [path, item] : folder_snapshot(game.path()))
        answers[name] += "\n" + path + ": " + item;
      std::string& answer = answers[name];
      const std::string scratch = outside.path().filename().string();
      for (size_t at; (at = answer.find(scratch)) != std::string::npos;)
        answer.replace(at, scratch.size(), "OUTSIDE");
    }
  }
  force_component_walk(false);
  return answers;
}

TEST(FileOpsPosixTest, NoLinkLeadsAnOperationOutOfTheGameFolder) {
  std::map<std::string, std::string> by_kernel = run_every_operation(false);
  std::map<std::string, std::string> by_walk = run_every_operation(true);
  // Reads and writes through the outward link are refused alike.
  EXPECT_EQ(by_kernel, by_walk);
  for (const OutwardLink& c : kOutwardLinks) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(0u, by_kernel[std::string(c.what) + ", read_whole_file"].find(
                      "refused"));
    EXPECT_EQ(0u,
              by_kernel[std::string(c.what) + ", append_file"].find("refused"));
  }
}

}  // namespace

namespace {

// Runs `body` in a child process and gives what it returned, or
// "<blocked>" when it had not ended by the deadline (then it is killed).
template <typename Body>
std::string within_deadline(Body body) {
  int fds[2];
  if (pipe(fds) != 0)
    return "<no pipe>";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string answer = body();
    ssize_t written = write(fds[1], answer.data(), answer.size());
    _exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 3);
  }
  close(fds[1]);
  Deadline deadline(std::chrono::seconds(10));
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (deadline.passed()) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      close(fds[0]);
      return "<blocked>";
    }
    usleep(2000);
  }
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  return answer;
}

std::string contents_text(const Contents& now) {
  return std::string(now.absent ? "absent" : "there") +
         (now.file ? " file" : "") + (now.unreadable ? " unreadable" : "") +
         (now.link ? " link" : "");
}

struct FifoCase {
  const char* what;
  std::string (*run)();
  const char* expected;
};

// A FIFO where a target, a source or a file of TOLMBack is expected: no
// operation opens it for reading or writing, so none waits for a writer or
// a reader that never comes.
TEST(FileOpsPosixTest, AFifoIsNeverOpenedAndNothingWaitsForIt) {
  const FifoCase cases[] = {
      {"contents_of", [] { return contents_text(contents_of("data/x.PRO")); },
       "there"},
      {"link_or_contents_of",
       [] { return contents_text(link_or_contents_of("data/x.PRO")); },
       "there"},
      {"fingerprint_file",
       [] {
         std::uint64_t print = 0;
         return yes_no(fingerprint_file("data/x.PRO", print));
       },
       "refused"},
      {"is_beginning_of, either side",
       [] {
         return yes_no(is_beginning_of("data/x.PRO", "mine.txt")) + " " +
                yes_no(is_beginning_of("mine.txt", "data/x.PRO"));
       },
       "refused refused"},
      {"entry_kind",
       [] {
         return std::to_string(static_cast<int>(entry_kind("data/x.PRO")));
       },
       "4"},
      {"read_whole_file",
       [] {
         std::string bytes;
         return yes_no(read_whole_file("TOLMBack/record", bytes));
       },
       "refused"},
      {"append_file",
       [] { return yes_no(append_file("TOLMBack/record", "x\n")); }, "refused"},
      {"read_at",
       [] {
         char byte;
         return yes_no(read_at("data/x.PRO", 0, &byte, 1));
       },
       "refused"},
      {"write_at",
       [] {
         return std::to_string(
             static_cast<int>(write_at("data/x.PRO", 0, "X", 1)));
       },
       "1"},
      {"copy_file_exact from it",
       [] {
         std::error_code error;
         return yes_no(copy_file_exact("data/x.PRO", "copy", error)) +
                (fs::exists(fs::symlink_status("copy")) ? " made" : "");
       },
       "refused"},
      {"keep_as of it",
       [] {
         std::error_code error;
         return yes_no(keep_as("data/x.PRO", "kept", error));
       },
       "refused"},
      {"set_file_time", [] { return yes_no(set_file_time("data/x.PRO", 0)); },
       "refused"},
      {"sync_file", [] { return yes_no(sync_file("data/x.PRO")); }, "refused"},
      {"take_game_lock",
       [] {
         LockResult taken = take_game_lock("TOLMBack/lock");
         release_game_lock();
         return std::to_string(static_cast<int>(taken));
       },
       "2"},
      {"XCOPY onto it",
       [] {
         return captured_output([] {
           run_command_line("XCOPY waa\\all\\*.* data /K /I /Q /R /Y");
         });
       },
       "Cannot copy waa/all/x.PRO: the target is no regular file\n"
       "0 File(s) copied\n"},
      {"XCOPY of one file onto it",
       [] {
         return captured_output([] {
           run_command_line("XCOPY mine.txt TOLMBack\\lock /K /Q /R /Y");
         });
       },
       "Cannot copy mine.txt: the target is no regular file\n"
       "0 File(s) copied\n"},
  };
  for (const FifoCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    game.enter();
    write_file("mine.txt", "the installer's file\n");
    write_file("waa/all/x.PRO", "the mod's file\n");
    fs::create_directories("data");
    fs::create_directories("TOLMBack");
    for (const char* fifo : {"data/x.PRO", "TOLMBack/record", "TOLMBack/lock"})
      ASSERT_EQ(0, mkfifo(fifo, 0644));
    EXPECT_EQ(c.expected, within_deadline(c.run));
    for (const char* fifo : {"data/x.PRO", "TOLMBack/record", "TOLMBack/lock"})
      EXPECT_TRUE(S_ISFIFO(stat_of(fifo).st_mode)) << fifo;
  }
}

// The opener's answers for paths of every kind, the same whether the
// kernel resolves them or the walk does: 0 when the path opens, else the
// error.
struct OpenCase {
  const char* path;
  int flags;
  int expected;
};

TEST(FileOpsPosixTest, TheWalkAnswersAsTheKernel) {
  const OpenCase cases[] = {
      {"data/proto/items/a.PRO", O_RDONLY, 0},
      {"./data//proto/./items/a.PRO", O_RDONLY, 0},
      {"data/proto/../proto/items/a.PRO", O_RDONLY, 0},
      {"data/..", O_RDONLY | O_DIRECTORY, 0},
      {"..", O_RDONLY | O_DIRECTORY, EXDEV},
      {"data/../../x", O_RDONLY, EXDEV},
      {"/etc/hostname", O_RDONLY, EXDEV},
      {"missing/a.PRO", O_RDONLY, ENOENT},
      {"data/proto/items/a.PRO/x", O_RDONLY, ENOTDIR},
      // Links that stay inside, in the middle and at the end, and chains.
      {"inside/items/a.PRO", O_RDONLY, 0},
      {"inside-to-inside/items/a.PRO", O_RDONLY, 0},
      {"up-and-back/items/a.PRO", O_RDONLY, 0},
      {"file-link", O_RDONLY, 0},
      {"file-link", O_RDONLY | O_NOFOLLOW, ELOOP},
      {"file-link", O_PATH | O_NOFOLLOW, 0},
      {"inside", O_RDONLY | O_DIRECTORY, 0},
      {"inside", O_RDONLY | O_DIRECTORY | O_NOFOLLOW, ENOTDIR},
      {"dangling/x", O_RDONLY, ENOENT},
      {"loop/x", O_RDONLY, ELOOP},
      {"dangling-inside", O_WRONLY | O_CREAT, 0},
      {"dangling-inside", O_WRONLY | O_CREAT | O_EXCL, EEXIST},
      // Links that lead out, absolute ones too.
      {"absolute/items/a.PRO", O_RDONLY, EXDEV},
      {"climbs-out/x", O_RDONLY, EXDEV},
      {"outward-file", O_RDONLY, EXDEV},
      // Below TOLMBack no link at all, in any letter case of its name.
      {"TOLMBack/record", O_RDONLY, 0},
      {"tolmback/record", O_RDONLY, ENOENT},
      {"TOLMBack/to-record", O_RDONLY, ELOOP},
      {"TOLMBack/to-record", O_PATH | O_NOFOLLOW, 0},
      {"TOLMBack/in/record", O_RDONLY, ELOOP},
      {"TOLMBACK-LINK/record", O_RDONLY, 0},
  };
  for (bool walk : {false, true}) {
    for (const OpenCase& c : cases) {
      SCOPED_TRACE(std::string(c.path) + (walk ? " (walk)" : ""));
      ScratchDir outside;
      ScratchDir game;
      game.enter();
      write_file("data/proto/items/a.PRO", "a");
      write_file("TOLMBack/record", "version 2\n");
      fs::create_symlink("data/proto", "inside");
      fs::create_symlink("inside", "inside-to-inside");
      fs::create_directories("deep/er");
      fs::create_symlink("../../data/proto", "deep/er/link");
      fs::create_symlink("deep/er/link", "up-and-back");
      fs::create_symlink("data/proto/items/a.PRO", "file-link");
      fs::create_symlink("gone", "dangling");
      fs::create_symlink("made-by-link", "dangling-inside");
      fs::create_symlink("loop", "loop");
      fs::create_symlink(game.path() / "data/proto", "absolute");
      fs::create_symlink("../..", "climbs-out");
      write_file(outside.path() / "file", "outside");
      fs::create_symlink(outside.path() / "file", "outward-file");
      fs::create_symlink("record", "TOLMBack/to-record");
      fs::create_symlink(".", "TOLMBack/in");
      // A link to TOLMBack is no path below it: only its own name counts.
      fs::create_symlink("TOLMBack", "TOLMBACK-LINK");
      force_component_walk(walk);
      int fd = open_beneath(c.path, c.flags, 0644);
      int error = fd >= 0 ? 0 : errno;
      force_component_walk(false);
      if (fd >= 0)
        close(fd);
      EXPECT_EQ(c.expected, error) << strerror(error);
    }
  }
}

// A move onto a file of another file system (a folder of the game that is
// a mount of its own) copies the file over exactly and removes it.
TEST(FileOpsPosixTest, AMoveAcrossFileSystemsCopiesExactly) {
  ScratchDir game;
  game.enter();
  fs::create_directories("data");
  if (mount("tolm-test", "data", "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "a tmpfs cannot be mounted here (" << strerror(errno)
                 << ")";
  struct Unmount {
    ~Unmount() { umount2("data", MNT_DETACH); }
  } unmount;
  for (bool over_a_file : {false, true}) {
    SCOPED_TRACE(over_a_file ? "over a file" : "onto a new name");
    write_file("TOLMBack/1/data/x.PRO", "the player's original\n");
    ASSERT_EQ(0, chmod("TOLMBack/1/data/x.PRO", 0444));
    set_times("TOLMBack/1/data/x.PRO", kOldTime);
    ASSERT_EQ(0, lchown("TOLMBack/1/data/x.PRO", kNobody, kNobody));
    if (over_a_file)
      write_file("data/x.PRO", "the installer's file\n");
    else
      fs::remove("data/x.PRO");
    EXPECT_TRUE(move_file_over("TOLMBack/1/data/x.PRO", "data/x.PRO"));
    EXPECT_EQ("the player's original\n", read_file("data/x.PRO"));
    struct stat moved = stat_of("data/x.PRO");
    EXPECT_EQ(0444u, moved.st_mode & 07777);
    EXPECT_EQ(kOldTime.tv_sec, moved.st_mtim.tv_sec);
    EXPECT_EQ(kOldTime.tv_nsec, moved.st_mtim.tv_nsec);
    EXPECT_EQ(static_cast<uid_t>(kNobody), moved.st_uid);
    EXPECT_FALSE(fs::exists(fs::symlink_status("TOLMBack/1/data/x.PRO")));
    EXPECT_FALSE(fs::exists(fs::symlink_status("data/x.PRO.tolm-part")));
  }
}

// As a player without the right to read: a file that cannot be read is
// told from a folder and from nothing, and a folder that cannot be listed
// gives a listing that says so.
TEST(FileOpsPosixTest, WhatCannotBeReadIsToldAsSuch) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can become the user nobody here";
  ScratchDir game;
  game.enter();
  write_file("data/closed.PRO", "the player's own\n");
  ASSERT_EQ(0, chmod("data/closed.PRO", 0));
  write_file("data/open.PRO", "readable\n");
  write_file("shut/a.PRO", "a");
  ASSERT_EQ(0, chmod("shut", 0311));
  fs::create_directories("data/folder");
  std::string answer = within_deadline([] {
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) ||
        setresuid(kNobody, kNobody, kNobody) != 0)
      return std::string("<not nobody>");
    bool sources_whole = true, names_whole = true, missing_whole = false;
    list_copy_sources("shut", nullptr, &sources_whole);
    names_whole = list_folder_names("shut").complete;
    list_copy_sources("missing", nullptr, &missing_whole);
    return contents_text(contents_of("data/closed.PRO")) + ", " +
           contents_text(contents_of("data/open.PRO")) + ", " +
           contents_text(contents_of("data/folder")) + ", " +
           contents_text(contents_of("data/missing.PRO")) + ", listings " +
           yes_no(sources_whole) + " " + yes_no(names_whole) + " " +
           yes_no(missing_whole) + " " +
           yes_no(list_folder_names("data").complete);
  });
  EXPECT_EQ(
      "there unreadable, there file, there, absent, listings refused refused "
      "done done",
      answer);
}

// A look the system refuses is no absence: the layer tells it as not
// known, for the start check, the plan and the uninstall alike.
TEST(FileOpsPosixTest, ARefusedLookIsNoAbsence) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can become the user nobody here";
  ScratchDir game;
  game.enter();
  write_file("shut/Fallout2.exe", "MZ");
  ASSERT_EQ(0, chmod("shut", 0));
  std::string answer = within_deadline([] {
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) ||
        setresuid(kNobody, kNobody, kNobody) != 0)
      return std::string("<not nobody>");
    std::uint64_t size = 0;
    return yes_no(entry_kind("shut/Fallout2.exe") == EntryKind::unknown) + " " +
           yes_no(kind_through_links("shut/Fallout2.exe") ==
                  EntryKind::unknown) +
           " " +
           yes_no(readable_file("shut/Fallout2.exe") == Readable::unknown) +
           " " + yes_no(file_size_of("shut/Fallout2.exe", size));
  });
  EXPECT_EQ("done done done refused", answer);
}

// A new file is never made through a link at its name, not even one to
// nothing: what the link points at stays as it is.
TEST(FileOpsPosixTest, WriteNewFileNeverWritesThroughALink) {
  ScratchDir game;
  game.enter();
  write_file("theirs.ini", "someone else's\n");
  fs::create_symlink("theirs.ini", "TEMP");
  fs::create_symlink("nothing.ini", "ddraw.ini.tolm-part");
  EXPECT_EQ(NewFile::in_the_way, write_new_file("TEMP", "[Main]\r\n"));
  EXPECT_EQ(NewFile::in_the_way,
            write_new_file("ddraw.ini.tolm-part", "[Main]\r\n"));
  EXPECT_EQ("someone else's\n", read_file("theirs.ini"));
  EXPECT_FALSE(fs::exists(fs::symlink_status("nothing.ini")));
}

}  // namespace
