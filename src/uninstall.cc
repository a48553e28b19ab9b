#include "uninstall.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "banner.h"
#include "commands.h"
#include "console.h"
#include "file_ops.h"
#include "fingerprint.h"
#include "game_files.h"
#include "game_lock.h"
#include "paths.h"
#include "sfall_ini.h"
#include "support_log.h"
#include "undo_plan.h"
#include "undo_record.h"

namespace fs = std::filesystem;

static constexpr std::string_view kNothingToUndoLine =
    "There is nothing of TOLM to undo in this folder.";
static constexpr std::string_view kBusyLine = kOtherInstallerLine;
static constexpr std::string_view kLockFailedLine =
    "TOLMBack cannot be locked here, so nothing was changed.";
static constexpr std::string_view kQuestion =
    "Do you want to undo the installation? (Y/N)";

// Why a file is left as it is, beyond the plan's reasons.
static constexpr std::string_view kNotOurs =
    "holds files that are not the installer's";
static constexpr std::string_view kCannotChange = "cannot be changed here";

// Files in TOLMBack that no line names, and what cannot be read.
static constexpr std::string_view kUnnamedKeptLine =
    "file(s) in TOLMBack that the record does not name stay there.";
static constexpr std::string_view kTolmBackKeptLine =
    "TOLMBack stays, with everything in it.";
static constexpr std::string_view kProvesNothingLine =
    "What cannot be read proves nothing, so nothing was changed.";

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

// Gives Fallout2.exe its original bytes and time, the bytes only where
// they are not back already: a run that wrote them and was stopped before
// the time (killed, a failed sync or time change) left only the time.
static bool put_back_exe(const ExePlan& plan) {
  fs::path exe = game_path(kGameExe);
  std::uint64_t print = 0;
  // A second name of the game's file elsewhere is not written through,
  // its time neither.
  if (!make_file_its_own(exe))
    return false;
  bool bytes_back = fingerprint_file(exe, print) && print == plan.record.print;
  if (!bytes_back &&
      (!write_bytes_back(exe, plan.record.bytes) ||
       !fingerprint_file(exe, print) || print != plan.record.print))
    return false;
  if (plan.record.has_time && !set_file_time(exe, plan.record.time_ns))
    return false;
  // The time on the disk too before TOLMBack, which keeps it, can go.
  return sync_file(exe);
}

// Puts ddraw.ini's saved original back in its place, where a link
// ddraw.ini may be points (the link stays): the saved file itself, with its
// owner, permissions and time, as the data files get theirs; a copy of it
// only where it cannot be moved there (another file system).
static bool put_back_ini(const fs::path& saved, const fs::path& ini) {
  // The Windows build sees a link by the file's final path only.
  fs::path file = file_behind_links(ini);
  if (file.empty())
    file = ini;
  if (move_file_over(saved, file))
    return true;
  fs::path temp = copy_temp_path(file);
  std::error_code ec;
  if (!copy_file_exact(saved, temp, ec) || !sync_file(temp) ||
      !move_file_over(temp, file)) {
    remove_file(temp);
    return false;
  }
  return true;
}

// ddraw.ini holds its original's bytes, but a rewrite that had nothing to
// add (no [Main], or an empty file) still wrote it anew: when its time is
// not the saved original's, the saved original, proven by its fingerprint,
// goes back in its place.
static bool put_back_ini_time(const FileRecord& record,
                              const fs::path& saved,
                              const fs::path& file) {
  std::int64_t original = 0, now = 0;
  std::uint64_t print = 0;
  if (record.before != Before::saved || !file_time(saved, original) ||
      (file_time(file, now) && now == original) ||
      !fingerprint_file(saved, print) || print != record.before_print)
    return true;
  return put_back_ini(saved, file);
}

// Gives a file its saved original back, or removes it; false when that
// could not be done.
static bool carry_out(const FilePlan& plan) {
  bool is_ini = is_ini_path(plan.path);
  const fs::path& file = plan.file;
  fs::path saved = saved_original_of(plan.record);
  std::error_code ec;
  switch (plan.act) {
    case Act::remove:
      return remove_file(file);
    case Act::restore:
      if (!file.parent_path().empty() && !make_folders(file.parent_path()))
        return false;
      if (is_ini)
        return put_back_ini(saved, file);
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
    case Act::none:
      return !is_ini || put_back_ini_time(plan.record, saved, file);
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

// Says, once for each, which of two folders that differ only in letter
// case the record's files are looked for in.
static void say_case_twins(const std::vector<FilePlan>& files) {
  std::unordered_set<std::string> folders, told;
  for (const FilePlan& file : files) {
    std::string folder = file.path.substr(0, file.path.rfind('\\') + 1);
    std::string used, other;
    if (!folders.insert(folder).second)
      continue;
    if (find_case_twin(folder, used, other) &&
        told.insert(fold_case(used)).second)
      say("The folders " + used + " and " + other +
          " differ only in letter case; the uninstall looks in " + used + ".");
  }
}

static void say_summary(const UndoPlan& plan) {
  say("Let's put the game back the way it was...");
  say_case_twins(plan.files);
  std::vector<std::string_view> left;
  auto note_left = [&](const FilePlan& file) {
    if (file.act == Act::left)
      left.push_back(file.why);
  };
  std::for_each(plan.files.begin(), plan.files.end(), note_left);
  std::size_t restore = count_acts(plan.files, Act::restore);
  std::size_t remove = count_acts(plan.files, Act::remove);
  say_count(restore, "file(s) get their original back.");
  say_count(remove, "file(s) the installer added are removed.");
  bool any = restore + remove > 0;
  const ExePlan& exe = plan.exe;
  if (exe.missing) {
    say("Fallout2.exe is not here, so it is left out.");
    any = true;
  } else if (exe.act == Act::restore) {
    say("Fallout2.exe gets its original bytes back.");
    any = true;
  } else if (exe.act == Act::left) {
    left.push_back(exe.why);
  }
  if (plan.has_ini) {
    if (plan.ini.act == Act::restore || plan.ini.act == Act::remove) {
      say("ddraw.ini gets its original back.");
      any = true;
    } else if (plan.ini.act == Act::strip) {
      say("ddraw.ini loses the installer's lines.");
      any = true;
    } else {
      note_left(plan.ini);
    }
  }
  // Each reason counted as itself, in the order of first mention.
  std::vector<std::string_view> reasons;
  for (std::string_view why : left) {
    if (std::find(reasons.begin(), reasons.end(), why) == reasons.end())
      reasons.push_back(why);
  }
  for (std::string_view why : reasons) {
    std::size_t count =
        static_cast<std::size_t>(std::count(left.begin(), left.end(), why));
    if (why == kChangedSince)
      say_count(count, "file(s) changed since the install stay as they are.");
    else
      say_count(count, "file(s) stay as they are (" + std::string(why) + ").");
  }
  say_count(plan.unnamed, kUnnamedKeptLine);
  if (!any && left.empty())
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
    if (entry_kind(path) != EntryKind::folder)
      continue;
    std::error_code ec;
    if (fs::is_empty(path, ec) && !ec) {
      // Gone only when it is seen gone: a removal the system only marked
      // for later may not happen at all.
      if (remove_empty_folder(path) && entry_kind(path) == EntryKind::absent)
        ++removed;
      else
        left.emplace_back(folder, kCannotChange);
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

using LeftList = std::vector<std::pair<std::string, std::string_view>>;

// The data files: originals back, added files removed, then the temporary
// files and the folders the install made.
static void undo_files(std::vector<FilePlan>& files, LeftList& left) {
  std::size_t restored = 0, removed = 0;
  // The files the installer added go first, several at once where the
  // system waits on each removal: what each removal does depends on no
  // other file.
  std::vector<fs::path> added;
  std::vector<std::size_t> added_plans;
  for (std::size_t i = 0; i < files.size(); ++i) {
    FilePlan& file = files[i];
    if (file.record.unfinished)
      remove_file(copy_temp_path(game_path(file.path)));
    if (file.act == Act::remove) {
      added.push_back(file.file);
      added_plans.push_back(i);
    }
  }
  // Each removal's result goes with the plan it was made for; a file is
  // gone only when it is seen gone (Wine removes a file only as its handle
  // closes, and does not tell when that fails).
  std::vector<char> removed_here(files.size(), 0);
  std::vector<char> gone = remove_files(added);
  for (std::size_t k = 0; k < added_plans.size() && k < gone.size(); ++k)
    removed_here[added_plans[k]] =
        gone[k] && entry_kind(added[k]) == EntryKind::absent;
  added = {};
  for (std::size_t i = 0; i < files.size(); ++i) {
    FilePlan& file = files[i];
    if (file.act == Act::left) {
      left.emplace_back(file.path, file.why);
    } else if (file.act == Act::remove ? !removed_here[i] : !carry_out(file)) {
      left.emplace_back(file.path, kCannotChange);
    } else if (file.act == Act::restore) {
      ++restored;
    } else if (file.act == Act::remove) {
      ++removed;
    }
  }
  // A temporary file goes only when it holds what the installer wrote.
  for (const TempRecord& temp : read_temp_records()) {
    fs::path file = game_path(temp.path);
    if (entry_kind(file) == EntryKind::absent)
      continue;
    if (!holds_installers_temp(temp, file) &&
        !holds_sfall_rewrite(file, ini_file()))
      left.emplace_back(temp.path, kTempUnproven);
    else if (!remove_file(file))
      left.emplace_back(temp.path, kCannotChange);
  }
  std::size_t folders_removed = remove_new_folders(left);
  say_count(restored, "original file(s) put back.");
  say_count(removed, "added file(s) removed.");
  say_count(folders_removed, "added folder(s) removed.");
}

// Fallout2.exe and its backup TOLMBack.exe, which goes only when the game
// holds its original again and the backup is what this installer made.
static void undo_exe(const ExePlan& exe, LeftList& left) {
  bool exe_back = !exe.known || exe.act == Act::none;
  if (exe.act == Act::restore) {
    exe_back = put_back_exe(exe);
    if (exe_back)
      say("Fallout2.exe has its original bytes back.");
    else
      left.emplace_back(std::string(kGameExe), kCannotChange);
  } else if (exe.act == Act::left) {
    left.emplace_back(std::string(kGameExe), exe.why);
  }
  if (exe.missing)
    exe_back = false;
  BackupRecord backup = read_backup_record();
  fs::path backup_file = game_path("TOLMBack.exe");
  // A copy into the backup that a killed run cut short left its part.
  if (backup.begun && !backup.finished)
    remove_file(copy_temp_path(backup_file));
  std::error_code ec;
  if (backup.begun && !exe.missing && fs::exists(backup_file, ec)) {
    std::uint64_t print = 0, exe_print = 0;
    bool ours =
        backup.finished
            ? fingerprint_file(backup_file, print) && print == backup.print
            : is_beginning_of(backup_file, game_path(kGameExe));
    // The backup goes only when the game holds what it keeps: without a
    // sound line of the patch, only the game's own bytes can tell.
    bool game_holds_it =
        exe_back && (exe.known || !backup.finished ||
                     (fingerprint_file(game_path(kGameExe), exe_print) &&
                      exe_print == backup.print));
    if (ours && !game_holds_it) {
      if (!exe.known)
        left.emplace_back(std::string(kGameExe), kLineDamaged);
    } else if (!ours)
      left.emplace_back("TOLMBack.exe", kChangedSince);
    else if (remove_file(backup_file))
      say("TOLMBack.exe removed.");
    else
      left.emplace_back("TOLMBack.exe", kCannotChange);
  }
}

// ddraw.ini; true when its original stays in TOLMBack.
static bool undo_ini(const UndoPlan& plan, LeftList& left) {
  if (!plan.has_ini)
    return false;
  const FilePlan& ini = plan.ini;
  if (ini.act == Act::left) {
    left.emplace_back(ini.path, ini.why);
  } else if (!carry_out(ini)) {
    left.emplace_back(ini.path, kCannotChange);
  } else if (ini.act == Act::restore) {
    say("ddraw.ini has its original back.");
  } else if (ini.act == Act::remove) {
    say("ddraw.ini removed.");
  } else if (ini.act == Act::strip) {
    say("The installer's lines were taken out of ddraw.ini.");
    // Earlier entries the install took out cannot come back: its
    // original stays in TOLMBack.
    return true;
  }
  return false;
}

// A record or TOLMBack that cannot be gone by: nothing is changed,
// everything is kept.
static void say_refusal(RecordReading reading, const std::string& damage) {
  std::vector<std::string> lines = record_refusal_lines(reading, damage);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    say(lines[i]);
  say_failed(lines.back());
}

// Takes the lock of TOLMBack for the whole uninstall; false, said why,
// when there is nothing to undo or the lock cannot be had.
static bool take_undo_folder() {
  if (entry_kind(game_path(std::string(kUndoFolder))) == EntryKind::absent) {
    say_failed(kNothingToUndoLine);
    return false;
  }
  // No lock is taken through what the installer never makes.
  std::string damage;
  if (RecordReading folder = check_undo_folder(damage);
      folder != RecordReading::readable) {
    say_refusal(folder, damage);
    return false;
  }
  bool made = false;
  LockResult lock = take_undo_lock(made);
  if (lock != LockResult::taken) {
    say_failed(lock == LockResult::busy ? kBusyLine : kLockFailedLine);
    return false;
  }
  remove_removal_leftover();
  return true;
}

// Reads the record into `plan`; false, said why, when there is nothing it
// can undo, or when something it needs could not be read.
static bool read_plan(UndoPlan& plan) {
  std::string damage;
  switch (RecordReading reading = read_undo_plan(plan, damage)) {
    case RecordReading::empty:
      // A run that recorded nothing before it was killed: its folder holds
      // nothing to put back.
      remove_undo_folder();
      say_failed(kNothingToUndoLine);
      return false;
    case RecordReading::readable:
      break;
    default:
      say_refusal(reading, damage);
      return false;
  }
  if (!plan.unreadable.empty()) {
    for (const std::string& path : plan.unreadable)
      say("Cannot be read: " + path + ".");
    say(kProvesNothingLine);
    say_failed(kOriginalsWhereLine);
    return false;
  }
  return true;
}

// Carries out the plan, names what it left, and lets go of TOLMBack only
// when the folder is back as it was.
static void undo_and_say(UndoPlan& plan) {
  LeftList left;
  undo_files(plan.files, left);
  undo_exe(plan.exe, left);
  bool ini_original_kept = undo_ini(plan, left);
  for (const auto& [path, why] : left)
    say_left(path, why);
  say_done();
  bool all_back = left.empty() && !plan.exe.missing && !ini_original_kept;
  if (all_back && plan.unnamed == 0) {
    if (remove_undo_folder()) {
      say("TOLM is uninstalled. The game is as it was!");
      return;
    }
    // Everything else is back: what stays is the record, for the next
    // uninstall to finish by.
    say_left(kUndoFolder, kCannotChange);
    write_support_log();
    return;
  }
  if (!left.empty() || plan.exe.missing)
    say("What was left as it is keeps its original in TOLMBack.");
  if (ini_original_kept)
    say("The original of ddraw.ini stays in TOLMBack.");
  if (plan.unnamed > 0) {
    say(kTolmBackKeptLine);
    say(kOriginalsWhereLine);
  }
  // TOLMBack stays: what this uninstall did goes into its log.
  write_support_log();
}

void run_uninstall() {
  run_command("cls");
  show_banner();
  UndoPlan plan;
  if (!take_undo_folder() || !read_plan(plan))
    return;
  say_summary(plan);
  if (ask_choice({kQuestion}, "yn") == 'n') {
    say_failed("Nothing was changed.");
    return;
  }
  undo_and_say(plan);
}
