#include "commands.h"

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "console.h"
#include "file_ops.h"
#include "paths.h"
#include "undo_record.h"

namespace fs = std::filesystem;

// The built-in command layer: the few command forms the installer issues,
// carried out in-process, never through a shell.

static constexpr std::string_view kAllFiles = "\\*.*";

// Each copy writes a temporary file beside its target and renames it over.
const bool kCopiesReplaceFiles = true;

// The signals that end the process while a pause waits for a key.
static constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
static constexpr size_t kEndingSignalCount = std::size(kEndingSignals);

// The terminal's mode before the pause took single keys.
static termios terminal_before_pause;

static std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t')
      ++i;
    if (i > start)
      words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

static bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         text.substr(text.size() - tail.size()) == tail;
}

static void clear_screen() {
  if (isatty(STDOUT_FILENO)) {
    // Home, clear the screen and its scrollback.
    say_text("\x1b[H\x1b[2J\x1b[3J");
  }
}

// Ctrl+C and the like at the pause end the process as they would anyway,
// but first give the terminal its mode back: left without echo, it would
// not show what the player types next into the shell.
static void restore_terminal_and_end(int signal_number) {
  tcsetattr(STDIN_FILENO, TCSANOW, &terminal_before_pause);
  raise(signal_number);  // Delivered on return, as the default action.
}

static void catch_ending_signals(
    struct sigaction (&previous)[kEndingSignalCount]) {
  struct sigaction restore {};
  restore.sa_handler = restore_terminal_and_end;
  restore.sa_flags = SA_RESETHAND;
  sigemptyset(&restore.sa_mask);
  for (size_t i = 0; i < kEndingSignalCount; ++i) {
    sigaction(kEndingSignals[i], nullptr, &previous[i]);
    // A signal the process was told to ignore stays ignored.
    if (previous[i].sa_handler != SIG_IGN)
      sigaction(kEndingSignals[i], &restore, nullptr);
  }
}

static void release_ending_signals(
    const struct sigaction (&previous)[kEndingSignalCount]) {
  for (size_t i = 0; i < kEndingSignalCount; ++i)
    sigaction(kEndingSignals[i], &previous[i], nullptr);
}

// On a terminal the pause takes one key, without Enter and without echo.
static void pause_for_key() {
  say_text("Press any key to continue . . . ");
  flush_console();
  bool keys_mode = isatty(STDIN_FILENO) &&
                   tcgetattr(STDIN_FILENO, &terminal_before_pause) == 0;
  struct sigaction previous[kEndingSignalCount];
  if (keys_mode) {
    catch_ending_signals(previous);
    termios keys = terminal_before_pause;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &keys);
  }
  read_key();
  if (keys_mode) {
    tcsetattr(STDIN_FILENO, TCSANOW, &terminal_before_pause);
    release_ending_signals(previous);
  }
  say_blank();
}

static void say_copy_failed(const fs::path& from, const std::error_code& ec) {
  note_step_failed();
  if (ec == std::errc::no_space_on_device || ec == std::errc::file_too_large ||
      ec.value() == EDQUOT)
    say("Insufficient disk space");
  else
    say("Cannot copy " + from.string() + ": " + ec.message());
}

// Copies one file, overwriting a read-only one, with the source's
// permissions (its read-only bit) and modification time. The copy is
// written beside the target and takes its place only when whole, so a
// failed copy leaves the old target as it was; a new target is written
// under its name. A target that is a link stays one: the file it points at
// is the one replaced.
static bool copy_one_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  std::uint64_t print = 0;  // of what the copy wrote, for the undo record
  struct stat old_target {};
  bool replacing = lstat(to.c_str(), &old_target) == 0;
  fs::path target = to;
  if (replacing && S_ISLNK(old_target.st_mode)) {
    target = file_behind_links(to);
    if (target.empty()) {
      say_copy_failed(
          from, std::make_error_code(std::errc::too_many_symbolic_link_levels));
      return false;
    }
    replacing = lstat(target.c_str(), &old_target) == 0;
  }
  if (replacing && S_ISDIR(old_target.st_mode)) {
    note_step_failed();
    say("Cannot overwrite the folder " + to.string());
    return false;
  }
  if (!replacing) {
    if (copy_file_new(from, target, ec, &print)) {
      record_copied(to.filename().string(), print);
      return true;
    }
    say_copy_failed(from, ec);
    return false;
  }
  fs::path temp = copy_temp_path(target);
  if (!copy_file_exact(from, temp, ec, &print)) {
    say_copy_failed(from, ec);
    return false;
  }
  if (chown(temp.c_str(), old_target.st_uid, old_target.st_gid) != 0) {
    // Only a user allowed to give files away (root) keeps the player's file
    // the player's; for anyone else the copy is theirs, as any file they
    // write is.
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    ec = std::error_code(errno, std::generic_category());
    unlink(temp.c_str());
    say_copy_failed(from, ec);
    return false;
  }
  record_copied(to.filename().string(), print);
  return true;
}

static void say_copied(int count) {
  say(std::to_string(count) + " File(s) copied");
}

static void say_not_found(std::string_view what) {
  note_step_failed();
  say("File not found - " + std::string(what));
}

// XCOPY folder\*.* destination: the files lying directly in the folder.
static void copy_folder_files(const std::string& source,
                              const std::string& destination) {
  std::string folder = source.substr(0, source.size() - kAllFiles.size());
  fs::path from = game_path(folder);
  std::error_code ec;
  if (!fs::is_directory(from, ec)) {
    say_not_found(source);
    say_copied(0);
    return;
  }
  std::vector<std::string> names;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file(ec))
      names.push_back(it->path().filename().string());
  }
  if (names.empty()) {
    say_not_found(source);
    say_copied(0);
    return;
  }
  fs::path to = game_path(destination);
  fs::create_directories(to, ec);
  FolderNames existing = list_folder_names(to);
  // As XCOPY without /C, the first file that fails ends the copy.
  int copied = 0;
  for (const std::string& name : names) {
    if (!copy_one_file(from / name, to / resolve_in(existing, name)))
      break;
    ++copied;
  }
  say_copied(copied);
}

// XCOPY file destination: into the destination folder, or onto the
// destination file when it is not a folder and /I is not given.
static void copy_single_file(const std::string& source,
                             const std::string& destination,
                             bool into_folder) {
  fs::path from = game_path(source);
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) {
    say_not_found(source);
    say_copied(0);
    return;
  }
  fs::path to = game_path(destination);
  if (into_folder || fs::is_directory(to, ec)) {
    fs::create_directories(to, ec);
    std::string name = from.filename().string();
    to = game_path(destination + "\\" + name);
  }
  say_copied(copy_one_file(from, to) ? 1 : 0);
}

static bool xcopy(const std::vector<std::string>& words) {
  if (words.size() < 3)
    return false;
  std::string flags;
  for (size_t i = 3; i < words.size(); ++i)
    flags += fold_case(words[i]);
  bool into_folder;
  if (flags == "/k/i/q/r/y")
    into_folder = true;
  else if (flags == "/k/q/r/y")
    into_folder = false;
  else
    return false;
  const std::string& source = words[1];
  const std::string& destination = words[2];
  if (ends_with(source, kAllFiles)) {
    if (!into_folder)
      return false;
    copy_folder_files(source, destination);
  } else {
    copy_single_file(source, destination, into_folder);
  }
  return true;
}

// RD /S /Q folder: the folder and all below it. A symbolic link is removed
// as a link; nothing it points to is touched.
static void remove_folder(const std::string& folder) {
  fs::path path = game_path(folder);
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  if (!fs::exists(status)) {
    say("The system cannot find the file specified.");
    return;
  }
  if (fs::is_symlink(status)) {
    fs::remove(path, ec);
  } else if (!fs::is_directory(status)) {
    say("The directory name is invalid.");
    return;
  } else {
    fs::remove_all(path, ec);
  }
  if (ec)
    say("Cannot remove " + folder + ": " + ec.message());
}

// DEL file: one file. Folders and read-only files stay, as on Windows.
static void delete_file(const std::string& file) {
  fs::path path = game_path(file);
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  if (!fs::exists(status)) {
    say("Could Not Find " + file);
    return;
  }
  if (fs::is_directory(status)) {
    say("Cannot delete the folder " + file);
    return;
  }
  if (fs::is_regular_file(status) &&
      (status.permissions() & fs::perms::owner_write) == fs::perms::none) {
    say("Access is denied - " + file);
    return;
  }
  if (!fs::remove(path, ec))
    say("Cannot delete " + file + ": " + ec.message());
}

static bool carry_out(const std::vector<std::string>& words) {
  if (words.empty())
    return false;
  std::string name = fold_case(words[0]);
  if (name == "cls" && words.size() == 1) {
    clear_screen();
    return true;
  }
  if (name == "pause" && words.size() == 1) {
    pause_for_key();
    return true;
  }
  if (name == "xcopy")
    return xcopy(words);
  if (name == "rd" && words.size() == 4 && fold_case(words[1]) == "/s" &&
      fold_case(words[2]) == "/q") {
    remove_folder(words[3]);
    return true;
  }
  if (name == "del" && words.size() == 2) {
    delete_file(words[1]);
    return true;
  }
  return false;
}

void run_command_line(std::string_view line) {
  flush_console();
  if (!carry_out(split_words(line)))
    say("The built-in command layer does not know this command: " +
        std::string(line));
  flush_console();
}
