#include "uninstall.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "commands.h"
#include "console.h"
#include "file_ops.h"
#include "fingerprint.h"
#include "game_lock.h"
#include "main.h"
#include "paths.h"
#include "sfall_ini.h"
#include "support_log.h"
#include "undo_record.h"

namespace fs = std::filesystem;

static constexpr std::string_view kIniPath = "ddraw.ini";

static constexpr std::string_view kNothingToUndoLine =
    "There is nothing of TOLM to undo in this folder.";
static constexpr std::string_view kBusyLine =
    "Another TOLM installer is running in this folder, so this one stops "
    "here.";
static constexpr std::string_view kQuestion =
    "Do you want to undo the installation? (Y/N)";

// Why a file is left as it is.
static constexpr std::string_view kChangedSince = "changed since the install";
static constexpr std::string_view kReplacedSince = "replaced since the install";
static constexpr std::string_view kReadOnly = "read-only";
static constexpr std::string_view kOriginalMissing =
    "its original is missing from TOLMBack";
static constexpr std::string_view kNotOurs =
    "holds files that are not the installer's";
static constexpr std::string_view kCannotChange = "cannot be changed here";

bool is_uninstall_argument(std::string_view argument) {
  return fold_case(argument) == "uninstall";
}

// What is done with one file.
enum class Act {
  none,     // it already holds its original
  restore,  // its original comes back
  remove,   // the install created it
  strip,    // ddraw.ini changed since: only the installer's lines come out
  left,     // left as it is, for `why`
};

struct FilePlan {
  std::string path;
  FileRecord record;
  Act act = Act::none;
  std::string_view why;
};

struct ExePlan {
  bool known = false;
  bool missing = false;
  Act act = Act::none;
  std::string_view why;
  ExeRecord record;
};

// The file ddraw.ini stands for: the file a link points at.
static fs::path ini_file() {
  fs::path ini = game_path(kIniPath);
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(ini, ec))) {
    fs::path target = fs::canonical(ini, ec);
    if (!ec)
      return target;
  }
  return ini;
}

// How many of the installer's lines would come out of ddraw.ini.
static int installer_lines_in(const fs::path& ini) {
  std::ifstream in(ini, std::ios::binary);
  if (!in.is_open())
    return 0;
  std::ostringstream none;
  none.setstate(std::ios::badbit);
  return strip_sfall_lines(in, none);
}

static void plan_file(FilePlan& plan) {
  const FileRecord& record = plan.record;
  bool is_ini = plan.path == kIniPath;
  fs::path file = is_ini ? ini_file() : game_path(plan.path);
  Contents now = contents_of(file);
  bool ours =
      (now.absent || now.file) &&
      (record.unfinished || holds(now, record.ours_absent, record.ours));
  if (holds(now, record.before_absent, record.before)) {
    plan.act = Act::none;
  } else if (ours) {
    plan.act = record.before_absent ? Act::remove : Act::restore;
    if (plan.act == Act::remove && now.absent)
      plan.act = Act::none;
  } else if (is_ini && now.file && installer_lines_in(file) > 0) {
    plan.act = Act::strip;
  } else {
    plan.act = Act::left;
    plan.why = kChangedSince;
  }
  if (is_ini && plan.act != Act::none && plan.act != Act::left && !now.absent &&
      is_read_only(file)) {
    plan.act = Act::left;
    plan.why = kReadOnly;
  }
  if (plan.act == Act::restore) {
    std::error_code ec;
    if (!fs::is_regular_file(saved_original_path(record.before_run, plan.path),
                             ec)) {
      plan.act = Act::left;
      plan.why = kOriginalMissing;
    }
  }
}

static void plan_exe(ExePlan& plan) {
  plan.record = read_exe_record();
  plan.known = plan.record.known;
  if (!plan.known)
    return;
  fs::path exe = game_path("Fallout2.exe");
  std::error_code ec;
  if (!fs::is_regular_file(exe, ec)) {
    plan.missing = true;
    return;
  }
  std::uint64_t print = 0;
  if (fingerprint_file(exe, print) && print == plan.record.print) {
    plan.act = Act::none;
  } else if (fingerprint_file_with(exe, plan.record.bytes, print) &&
             print == plan.record.print) {
    // What the patch left, whole or in part.
    plan.act = is_read_only(exe) ? Act::left : Act::restore;
    plan.why = kReadOnly;
  } else {
    plan.act = Act::left;
    plan.why = kReplacedSince;
  }
}

// Writes the original bytes back with one write of the span they lie in.
static bool write_bytes_back(const fs::path& exe, const ByteEdits& bytes) {
  if (bytes.empty())
    return true;
  std::uint64_t first = bytes.front().first;
  std::uint64_t last = bytes.back().first;
  std::string span(static_cast<std::size_t>(last - first + 1), '\0');
  {
    std::fstream file(exe, std::ios::in | std::ios::out | std::ios::binary);
    if (!file.is_open())
      return false;
    file.seekg(static_cast<std::streamoff>(first));
    file.read(span.data(), static_cast<std::streamsize>(span.size()));
    if (!file)
      return false;
    for (const auto& [offset, value] : bytes)
      span[static_cast<std::size_t>(offset - first)] = value;
    file.seekp(static_cast<std::streamoff>(first));
    file.write(span.data(), static_cast<std::streamsize>(span.size()));
    file.close();
    if (file.fail())
      return false;
  }
  return sync_file(exe);
}

static bool put_back_exe(const ExePlan& plan) {
  fs::path exe = game_path("Fallout2.exe");
  std::uint64_t print = 0;
  return write_bytes_back(exe, plan.record.bytes) &&
         fingerprint_file(exe, print) && print == plan.record.print;
}

// Gives a file its saved original back, or removes it; false when that
// could not be done.
static bool carry_out(const FilePlan& plan) {
  bool is_ini = plan.path == kIniPath;
  fs::path file = is_ini ? ini_file() : game_path(plan.path);
  fs::path saved = saved_original_path(plan.record.before_run, plan.path);
  std::error_code ec;
  switch (plan.act) {
    case Act::remove:
      return remove_file(file);
    case Act::restore:
      fs::create_directories(file.parent_path(), ec);
      if (is_ini) {
        // Through a link ddraw.ini may be, into the file it points at.
        fs::path temp = copy_temp_path(file);
        if (!copy_file_exact(saved, temp, ec) || !sync_file(temp) ||
            !move_file_over(temp, file)) {
          remove_file(temp);
          return false;
        }
        return true;
      }
      return move_file_over(saved, file);
    case Act::strip: {
      fs::path temp = copy_temp_path(file);
      {
        std::ifstream in(file, std::ios::binary);
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!in.is_open() || !out.is_open())
          return false;
        strip_sfall_lines(in, out);
        out.close();
        if (in.bad() || out.fail()) {
          remove_file(temp);
          return false;
        }
      }
      if (!sync_file(temp) || !replace_file(temp, file)) {
        remove_file(temp);
        return false;
      }
      return true;
    }
    default:
      return true;
  }
}

static void say_count(std::size_t count, std::string_view text) {
  if (count > 0)
    say(std::to_string(count) + " " + std::string(text));
}

static void say_left(std::string_view path, std::string_view why) {
  say("Left as it is: " + std::string(path) + " (" + std::string(why) + ").");
}

static std::size_t count_acts(const std::vector<FilePlan>& files, Act act) {
  return static_cast<std::size_t>(
      std::count_if(files.begin(), files.end(),
                    [&](const FilePlan& file) { return file.act == act; }));
}

static void say_summary(const std::vector<FilePlan>& files,
                        const FilePlan* ini,
                        const ExePlan& exe) {
  say("Let's put the game back the way it was...");
  std::size_t restore = count_acts(files, Act::restore);
  std::size_t remove = count_acts(files, Act::remove);
  std::size_t left = count_acts(files, Act::left);
  say_count(restore, "file(s) get their original back.");
  say_count(remove, "file(s) the installer added are removed.");
  bool any = restore + remove > 0;
  if (exe.missing) {
    say("Fallout2.exe is not here, so it is left out.");
    any = true;
  } else if (exe.act == Act::restore) {
    say("Fallout2.exe gets its original bytes back.");
    any = true;
  } else if (exe.act == Act::left) {
    ++left;
  }
  if (ini != nullptr) {
    if (ini->act == Act::restore || ini->act == Act::remove) {
      say("ddraw.ini gets its original back.");
      any = true;
    } else if (ini->act == Act::strip) {
      say("ddraw.ini loses the installer's lines.");
      any = true;
    } else if (ini->act == Act::left) {
      ++left;
    }
  }
  say_count(left, "file(s) changed since the install stay as they are.");
  if (!any && left == 0)
    say("Everything is already as it was.");
}

// Folders the install created, deepest first, removed when empty.
static std::size_t remove_new_folders(
    std::vector<std::pair<std::string, std::string_view>>& left) {
  std::vector<std::string> folders = read_folder_records();
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) {
              return std::count(a.begin(), a.end(), '\\') >
                     std::count(b.begin(), b.end(), '\\');
            });
  std::size_t removed = 0;
  for (const std::string& folder : folders) {
    fs::path path = game_path(folder);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec)))
      continue;
    if (fs::is_empty(path, ec) && !ec) {
      if (fs::remove(path, ec))
        ++removed;
      continue;
    }
    std::string inside = folder + "\\";
    bool holds_left = std::any_of(left.begin(), left.end(), [&](const auto& l) {
      return l.first.compare(0, inside.size(), inside) == 0;
    });
    if (!holds_left)
      left.emplace_back(folder, kNotOurs);
  }
  return removed;
}

void run_uninstall() {
  run_command("cls");
  show_banner();
  fs::path folder = game_path(std::string(kUndoFolder));
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) {
    say_failed(kNothingToUndoLine);
    return;
  }
  fs::path lock = game_path(std::string(kUndoFolder) + "\\lock");
  if (take_game_lock(lock) == LockResult::busy) {
    say_failed(kBusyLine);
    return;
  }
  bool holds_lines = false;
  bool has_record = read_undo_record(
      [&](const std::vector<std::string>&) { holds_lines = true; });
  if (!holds_lines) {
    // A run that recorded nothing before it was killed: its folder holds
    // nothing to put back.
    if (has_record || fs::exists(lock, ec)) {
      release_game_lock();
      remove_tree(folder);
    }
    say_failed(kNothingToUndoLine);
    return;
  }

  std::unordered_map<std::string, FileRecord> records;
  read_file_records(records, true);
  std::vector<FilePlan> files;
  FilePlan ini_plan;
  bool has_ini = false;
  for (auto& [path, record] : records) {
    FilePlan plan;
    plan.path = path;
    plan.record = record;
    plan_file(plan);
    if (path == kIniPath) {
      ini_plan = plan;
      has_ini = true;
    } else {
      files.push_back(std::move(plan));
    }
  }
  std::sort(
      files.begin(), files.end(),
      [](const FilePlan& a, const FilePlan& b) { return a.path < b.path; });
  ExePlan exe;
  plan_exe(exe);

  say_summary(files, has_ini ? &ini_plan : nullptr, exe);
  if (ask_choice({kQuestion}, "yn") == 'n') {
    say_failed("Nothing was changed.");
    return;
  }

  std::vector<std::pair<std::string, std::string_view>> left;
  std::size_t restored = 0, removed = 0;
  for (FilePlan& file : files) {
    if (file.record.unfinished)
      remove_file(copy_temp_path(game_path(file.path)));
    if (file.act == Act::left) {
      left.emplace_back(file.path, file.why);
    } else if (!carry_out(file)) {
      left.emplace_back(file.path, kCannotChange);
    } else if (file.act == Act::restore) {
      ++restored;
    } else if (file.act == Act::remove) {
      ++removed;
    }
  }
  for (const std::string& temp : read_temp_records()) {
    if (fs::is_regular_file(fs::symlink_status(temp, ec)))
      remove_file(temp);
  }
  std::size_t folders_removed = remove_new_folders(left);
  say_count(restored, "original file(s) put back.");
  say_count(removed, "added file(s) removed.");
  say_count(folders_removed, "added folder(s) removed.");

  bool exe_back = !exe.known || exe.act == Act::none;
  if (exe.act == Act::restore) {
    exe_back = put_back_exe(exe);
    if (exe_back)
      say("Fallout2.exe has its original bytes back.");
    else
      left.emplace_back("Fallout2.exe", kCannotChange);
  } else if (exe.act == Act::left) {
    left.emplace_back("Fallout2.exe", exe.why);
  }
  if (exe.missing)
    exe_back = false;
  BackupRecord backup = read_backup_record();
  fs::path backup_file = game_path("TOLMBack.exe");
  // A copy into the backup that a killed run cut short left its part.
  if (backup.begun && !backup.finished)
    remove_file(copy_temp_path(backup_file));
  if (backup.begun && exe_back && fs::exists(backup_file, ec)) {
    std::uint64_t print = 0;
    bool ours = !backup.finished ||
                (fingerprint_file(backup_file, print) && print == backup.print);
    if (!ours)
      left.emplace_back("TOLMBack.exe", kChangedSince);
    else if (remove_file(backup_file))
      say("TOLMBack.exe removed.");
    else
      left.emplace_back("TOLMBack.exe", kCannotChange);
  }

  bool ini_original_kept = false;
  if (has_ini) {
    if (ini_plan.act == Act::left) {
      left.emplace_back(ini_plan.path, ini_plan.why);
    } else if (!carry_out(ini_plan)) {
      left.emplace_back(ini_plan.path, kCannotChange);
    } else if (ini_plan.act == Act::restore) {
      say("ddraw.ini has its original back.");
    } else if (ini_plan.act == Act::remove) {
      say("ddraw.ini removed.");
    } else if (ini_plan.act == Act::strip) {
      say("The installer's lines were taken out of ddraw.ini.");
      // Earlier entries the install took out cannot come back: its
      // original stays in TOLMBack.
      ini_original_kept = true;
    }
  }
  for (const auto& [path, why] : left)
    say_left(path, why);
  say_done();
  if (left.empty() && !exe.missing && !ini_original_kept) {
    release_game_lock();
    remove_tree(folder);
    say("TOLM is uninstalled. The game is as it was!");
    return;
  }
  if (!left.empty() || exe.missing)
    say("What was left as it is keeps its original in TOLMBack.");
  if (ini_original_kept)
    say("The original of ddraw.ini stays in TOLMBack.");
  // TOLMBack stays: what this uninstall did goes into its log.
  write_support_log();
}
