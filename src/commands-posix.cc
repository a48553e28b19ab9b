#include "commands.h"

#include <fcntl.h>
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

#include "at_once.h"
#include "beneath-posix.h"
#include "console.h"
#include "copy_plan.h"
#include "file_copy-posix.h"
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
#include "paths.h"
#include "planned_copy-posix.h"

namespace fs = std::filesystem;

// The built-in command layer: the few command forms the installer issues,
// carried out in-process, never through a shell.

static constexpr std::string_view kAllFiles = "\\*.*";

// Exit codes, as the system's commands give them.
static constexpr unsigned long kSucceeded = 0;
static constexpr unsigned long kNothingFound = 1;
static constexpr unsigned long kFailed = 4;

// A test build of the installer defines this to make starts of command
// lines fail as a command processor's start can: true makes this start
// fail, with nothing carried out. The installer itself has no definition,
// so the weak reference is null there.
bool command_start_fails() __attribute__((weak));

// The fingerprints of what the running XCOPY copied, by target name.
using CopiedPrints = std::unordered_map<std::string, std::uint64_t>;

// The signals that end the process while a pause waits for a key.
static constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
static constexpr size_t kEndingSignalCount = std::size(kEndingSignals);

// The terminal's mode before the pause took single keys.
static termios terminal_before_pause;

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

// The file layer refuses a way out of the game folder as the kernel does,
// with EXDEV; no copy of the built-in layer crosses file systems otherwise.
static void say_copy_failed(const fs::path& from, const std::error_code& ec) {
  if (ec == std::errc::no_space_on_device || ec == std::errc::file_too_large ||
      ec.value() == EDQUOT)
    say("Insufficient disk space");
  else if (ec.value() == kSourceChanged)
    say("Cannot copy " + from.string() +
        ": it changed while the copy was being made");
  else if (ec == std::errc::cross_device_link)
    say("Cannot copy " + from.string() +
        ": a link on the way leads out of the game folder");
  else
    say("Cannot copy " + from.string() + ": " + ec.message());
}

// Copies one file, overwriting a read-only one, with the source's
// permissions (its read-only bit) and modification time, into the entry
// `name` of the opened folder `folder`, which `to` names. The copy is
// written beside the target and takes its place only when whole, so a
// failed copy leaves the old target as it was; a new target is written
// under its name. A target that is a symbolic link (`replace_link`) is
// replaced by the new file, what it points at not touched, since it may
// point into another mod's files; a single file copied onto another (the
// backup of the game) goes through its links, as long as they stay inside
// the game folder. A target that is no regular file (a FIFO, a socket, a
// device) is never opened, nor copied over.
static bool copy_one_file(const fs::path& from_folder,
                          const std::string& from_name,
                          const fs::path& to_folder,
                          int folder,
                          const std::string& name,
                          bool replace_link,
                          bool known_absent,
                          bool installers_own,
                          const PlannedSource* planned,
                          CopiedPrints& copied) {
  // The paths, made only when needed (a message, a read, a link).
  fs::path from_path, to_path;
  auto from = [&]() -> const fs::path& {
    if (from_path.empty())
      from_path = from_folder / name_path(from_name);
    return from_path;
  };
  auto to = [&]() -> const fs::path& {
    if (to_path.empty())
      to_path = to_folder / name_path(name);
    return to_path;
  };
  std::error_code ec;
  std::uint64_t print = 0;  // of what the copy wrote, for the undo record
  struct stat old_target {};
  // The plan's listing of the folder says what is not there: a file made
  // meanwhile stops the copy, as the new file is made only where none is.
  bool replacing = !known_absent && fstatat(folder, name.c_str(), &old_target,
                                            AT_SYMLINK_NOFOLLOW) == 0;
  if (!known_absent && !replacing && errno != ENOENT) {
    say_copy_failed(from(), std::error_code(errno, std::generic_category()));
    return false;
  }
  int target_folder = folder;
  std::string target_name = name;
  struct stat pointed_at {};
  if (replacing && S_ISLNK(old_target.st_mode) && replace_link) {
    // A link to a folder is in the way as the folder would be.
    if (fstatat(folder, name.c_str(), &pointed_at, 0) == 0 &&
        S_ISDIR(pointed_at.st_mode))
      old_target = pointed_at;
  } else if (replacing && S_ISLNK(old_target.st_mode)) {
    fs::path end = end_of_links(to());
    if (end.empty()) {
      say_copy_failed(from(), std::make_error_code(
                                  std::errc::too_many_symbolic_link_levels));
      return false;
    }
    // Where the links end, if that is inside the game folder.
    target_folder = open_parent(end, target_name);
    if (target_folder < 0 && target_folder != AT_FDCWD) {
      say_copy_failed(from(), std::error_code(errno, std::generic_category()));
      return false;
    }
    replacing = fstatat(target_folder, target_name.c_str(), &old_target,
                        AT_SYMLINK_NOFOLLOW) == 0;
  }
  // The new file, from what the plan read when there is a plan; with
  // `owner`, given that file's owner.
  auto write_new = [&](const std::string& new_name, bool replace_leftover,
                       const struct stat* owner = nullptr) {
    if (planned == nullptr)
      return copy_file_at(from(), target_folder, new_name, replace_leftover, ec,
                          &print);
    print = planned->print;
    PlannedSource source = *planned;
    if (source.bytes == nullptr)
      source.path = &from();  // read again
    return copy_planned_at(source, target_folder, new_name, replace_leftover,
                           ec, owner);
  };
  bool whole = false;
  if (replacing && S_ISDIR(old_target.st_mode)) {
    say("Cannot overwrite the folder " + to().string());
  } else if (replacing && !S_ISREG(old_target.st_mode) &&
             !S_ISLNK(old_target.st_mode)) {
    say("Cannot copy " + from().string() + ": the target is no regular file");
  } else if (!replacing) {
    whole = write_new(target_name, false);
    if (!whole)
      say_copy_failed(from(), ec);
  } else if (installers_own && planned != nullptr &&
             S_ISREG(old_target.st_mode) && target_folder == folder) {
    // The record holds that nothing was there before this installer wrote
    // the file: the new one is made in its place. A crash in between leaves
    // nothing there, or the beginning of the new file, and the uninstall
    // knows both; the new file gets the old one's owner.
    whole = unlinkat(folder, name.c_str(), 0) == 0;
    if (!whole)
      ec = std::error_code(errno, std::generic_category());
    else
      whole = write_new(name, false, &old_target);
    print = planned->print;
    if (!whole)
      say_copy_failed(from(), ec);
  } else {
    std::string temp = target_name + ".tolm-part";
    whole = write_new(temp, true);
    if (!whole) {
      say_copy_failed(from(), ec);
    } else {
      if (fchownat(target_folder, temp.c_str(), old_target.st_uid,
                   old_target.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only a user allowed to give files away (root) keeps the player's
        // file the player's; for anyone else the copy is theirs, as any
        // file they write is.
      }
      if (renameat(target_folder, temp.c_str(), target_folder,
                   target_name.c_str()) != 0) {
        ec = std::error_code(errno, std::generic_category());
        unlinkat(target_folder, temp.c_str(), 0);
        say_copy_failed(from(), ec);
        whole = false;
      }
    }
  }
  if (target_folder != folder)
    close_folder(target_folder);
  if (whole)
    copied[name] = print;
  return whole;
}

static void say_copied(int count) {
  say(std::to_string(count) + " File(s) copied");
}

static void say_not_found(std::string_view what) {
  say("File not found - " + std::string(what));
}

// XCOPY folder\*.* destination: the files lying directly in the folder,
// as the copy plan lists them.
static unsigned long copy_folder_files(const std::string& source,
                                       const std::string& destination,
                                       CopiedPrints& copied) {
  std::string folder = source.substr(0, source.size() - kAllFiles.size());
  fs::path from = game_path(folder);
  bool listed_whole = true;
  std::vector<std::string> names =
      list_copy_sources(from, nullptr, &listed_whole);
  if (names.empty()) {
    // A listing that failed finds nothing, but proves nothing missing.
    if (listed_whole)
      say_not_found(source);
    say_copied(0);
    return listed_whole ? kNothingFound : kFailed;
  }
  fs::path to = game_path(destination);
  make_folders(to);
  FolderNames existing = list_folder_names(to);
  // The destination opened once, for every file copied into it.
  int into = open_beneath(to, O_PATH | O_DIRECTORY);
  if (into < 0) {
    std::error_code ec(errno, std::generic_category());
    say_copy_failed(from / name_path(names.front()), ec);
    say_copied(0);
    return kFailed;
  }
  // As XCOPY without /C, the first file that fails ends the copy.
  int count = 0;
  for (const std::string& name : names) {
    const std::string& target = resolve_in(existing, name);
    if (!copy_one_file(from, name, to, into, target, true, false, false,
                       nullptr, copied))
      break;
    ++count;
  }
  close(into);
  say_copied(count);
  // A listing that failed part-way may have left files out.
  return listed_whole && count == static_cast<int>(names.size()) ? kSucceeded
                                                                 : kFailed;
}

// XCOPY file destination: into the destination folder, or onto the
// destination file when it is not a folder and /I is not given.
static unsigned long copy_single_file(const std::string& source,
                                      const std::string& destination,
                                      bool into_folder,
                                      CopiedPrints& copied) {
  fs::path from = game_path(source);
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) {
    say_not_found(source);
    say_copied(0);
    return kNothingFound;
  }
  fs::path to = game_path(destination);
  bool in_folder = into_folder || fs::is_directory(to, ec);
  if (in_folder) {
    make_folders(to);
    std::string name = from.filename().string();
    to = game_path(destination + "\\" + name);
  }
  std::string name;
  int folder = open_parent(to, name);
  bool whole = false;
  if (folder < 0 && folder != AT_FDCWD) {
    say_copy_failed(from, std::error_code(errno, std::generic_category()));
  } else {
    whole = copy_one_file(from.parent_path(), from.filename().string(),
                          to.parent_path(), folder, name, in_folder, false,
                          false, nullptr, copied);
    close_folder(folder);
  }
  say_copied(whole ? 1 : 0);
  return whole ? kSucceeded : kFailed;
}

// The source `i` of `plan` as the plan read it; null for one it could not
// read, which is copied as it is found now.
static bool planned_source(const CopyPlan& plan,
                           size_t i,
                           PlannedSource& source) {
  if (!plan.source_read[i])
    return false;
  if (plan.held_at[i] != kNotHeld)
    source.bytes = plan.held.data() + plan.held_at[i];
  source.size = plan.source_sizes[i];
  source.print = plan.source_prints[i];
  source.chunk_prints = &plan.chunk_prints[i];
  const FileFacts& facts = plan.source_facts[i];
  source.mode = static_cast<mode_t>(facts.mode);
  source.accessed_ns = facts.accessed_ns;
  source.modified_ns = facts.modified_ns;
  return true;
}

// XCOPY of a planned line: the files its plan listed and read, into the
// targets it named, the destination opened once for all of them. Nothing
// is listed or read again.
static unsigned long copy_as_planned(const CopyPlan& plan,
                                     const std::string& source,
                                     CopiedPrints& copied) {
  bool listed_whole = !plan.listing_failed;
  if (plan.source_names.empty()) {
    // A listing that failed finds nothing, but proves nothing missing.
    if (listed_whole || plan.single_file)
      say_not_found(source);
    say_copied(0);
    return listed_whole || plan.single_file ? kNothingFound : kFailed;
  }
  const fs::path& to = plan.destination_folder;
  int into = open_beneath(to, O_PATH | O_DIRECTORY);
  if (into < 0 && errno == ENOENT && make_folders(to))
    into = open_beneath(to, O_PATH | O_DIRECTORY);
  if (into < 0) {
    std::error_code ec(errno, std::generic_category());
    say_copy_failed(plan.source_folder / name_path(plan.source_names.front()),
                    ec);
    say_copied(0);
    return kFailed;
  }
  // As XCOPY without /C, the first file that fails ends the copy.
  size_t count = 0;
  for (; count < plan.names.size(); ++count) {
    const std::string& target = plan.names[count];
    PlannedSource planned;
    bool read = planned_source(plan, count, planned);
    bool absent =
        !plan.targets_may_exist ||
        (count < plan.target_listed.size() && !plan.target_listed[count]);
    bool installers_own =
        count < plan.installers_own.size() && plan.installers_own[count] != 0;
    if (!copy_one_file(plan.source_folder, plan.source_names[count], to, into,
                       target, true, absent, installers_own,
                       read ? &planned : nullptr, copied))
      break;
  }
  close(into);
  say_copied(static_cast<int>(count));
  return listed_whole && count == plan.names.size() ? kSucceeded : kFailed;
}

// Carries out an XCOPY line of the installer's forms; false for any other.
static bool xcopy(const std::vector<std::string_view>& words,
                  const CopyPlan* plan,
                  CommandResult& result) {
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
  const std::string source(words[1]);
  const std::string destination(words[2]);
  if (plan != nullptr && into_folder && plan->holds_sources) {
    result.exit_code = copy_as_planned(*plan, source, result.copied);
  } else if (ends_with(source, kAllFiles)) {
    if (!into_folder)
      return false;
    result.exit_code = copy_folder_files(source, destination, result.copied);
  } else {
    result.exit_code =
        copy_single_file(source, destination, into_folder, result.copied);
  }
  return true;
}

// RD /S /Q folder: the folder and all below it. A symbolic link is removed
// as a link; nothing it points to is touched, and nothing below the folder
// is ever reached through a link.
static unsigned long remove_folder(const std::string& folder) {
  fs::path path = game_path(folder);
  EntryKind kind = entry_kind(path);
  if (kind == EntryKind::absent) {
    say("The system cannot find the file specified.");
    return kNothingFound;
  }
  if (kind != EntryKind::folder && kind != EntryKind::link &&
      kind != EntryKind::unknown) {
    say("The directory name is invalid.");
    return kFailed;
  }
  bool removed =
      kind == EntryKind::link ? remove_file(path) : remove_tree(path);
  if (removed)
    return kSucceeded;
  std::error_code ec(errno, std::generic_category());
  say("Cannot remove " + folder + ": " + ec.message());
  return kFailed;
}

// DEL file: one file. Folders and read-only files stay, as on Windows.
static unsigned long delete_file(const std::string& file) {
  fs::path path = game_path(file);
  std::string name;
  int folder = open_parent(path, name);
  struct stat info {};
  bool there = (folder >= 0 || folder == AT_FDCWD) &&
               fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  std::error_code ec(errno, std::generic_category());
  unsigned long status = kSucceeded;
  if (!there && (ec == std::errc::no_such_file_or_directory ||
                 ec == std::errc::not_a_directory)) {
    say("Could Not Find " + file);
    status = kNothingFound;
  } else if (there && S_ISDIR(info.st_mode)) {
    say("Cannot delete the folder " + file);
    status = kFailed;
  } else if (there && S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0) {
    say("Access is denied - " + file);
    status = kFailed;
  } else if (!there || unlinkat(folder, name.c_str(), 0) != 0) {
    if (there)
      ec = std::error_code(errno, std::generic_category());
    say("Cannot delete " + file + ": " + ec.message());
    status = kFailed;
  }
  close_folder(folder);
  return status;
}

// Carries out one of the installer's command forms; false for any other.
static bool carry_out(const std::vector<std::string_view>& words,
                      const CopyPlan* plan,
                      CommandResult& result) {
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
    return xcopy(words, plan, result);
  if (name == "rd" && words.size() == 4 && fold_case(words[1]) == "/s" &&
      fold_case(words[2]) == "/q") {
    result.exit_code = remove_folder(std::string(words[3]));
    return true;
  }
  if (name == "del" && words.size() == 2) {
    result.exit_code = delete_file(std::string(words[1]));
    return true;
  }
  return false;
}

// The built-in XCOPY writes the bytes the plan read.
const bool kCopiesFromPlan = true;

CommandResult run_command_line(std::string_view line, const CopyPlan* plan) {
  flush_console();
  CommandResult result;
  if (command_start_fails && command_start_fails())
    return result;
  result.ran = true;
  if (!carry_out(command_words(line), plan, result)) {
    say("The built-in command layer does not know this command: " +
        std::string(line));
    result.exit_code = kFailed;
  }
  flush_console();
  return result;
}
