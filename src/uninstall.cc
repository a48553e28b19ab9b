#include "uninstall.h"

#include <algorithm>
#include <sstream>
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

// A record that cannot be read, or only in part.
static constexpr std::string_view kDamagedRecordLine =
    "The record in TOLMBack is damaged, so nothing was changed.";
static constexpr std::string_view kUnknownVersionLine =
    "The record in TOLMBack was written by a newer TOLM installer, so nothing "
    "was changed.";
static constexpr std::string_view kOriginalsWhereLine =
    "The originals the installer saved stay in the folder TOLMBack, and the "
    "original Fallout2.exe in TOLMBack.exe; README.TXT tells how to put them "
    "back by hand.";
static constexpr std::string_view kPartlyDamagedLine =
    "Part of the record in TOLMBack is damaged: what it cannot prove stays as "
    "it is.";
static constexpr std::string_view kUnnamedKeptLine =
    "file(s) in TOLMBack that the record does not name stay there.";
static constexpr std::string_view kTolmBackKeptLine =
    "TOLMBack stays, with everything in it.";
static constexpr std::string_view kUnreadableRecordLine =
    "The record in TOLMBack cannot be read, so nothing was changed.";
static constexpr std::string_view kProvesNothingLine =
    "What cannot be read proves nothing, so nothing was changed.";
static constexpr std::string_view kNotAFolderLine =
    " is not a folder, which the installer never makes.";
static constexpr std::string_view kNotAFileLine =
    " is neither a file nor a folder, which the installer never makes.";
static constexpr std::string_view kLinkLine =
    " is a link, which the installer never makes.";

// Writes the original bytes back with one write of the span they lie in.
static bool write_bytes_back(const fs::path& exe, const ByteEdits& bytes) {
  if (bytes.empty())
    return true;
  std::uint64_t first = bytes.front().first;
  std::uint64_t last = bytes.back().first;
  std::string span(static_cast<std::size_t>(last - first + 1), '\0');
  if (!read_at(exe, first, span.data(), span.size()))
    return false;
  for (const auto& [offset, value] : bytes)
    span[static_cast<std::size_t>(offset - first)] = value;
  if (write_at(exe, first, span.data(), span.size()) != WriteAt::whole)
    return false;
  return sync_file(exe);
}

// Gives Fallout2.exe its original bytes and time, the bytes only where
// they are not back already: a run that wrote them and was stopped before
// the time (killed, a failed sync or time change) left only the time.
static bool put_back_exe(const ExePlan& plan) {
  fs::path exe = game_path(kGameExe);
  std::uint64_t print = 0;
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
      std::string bytes;
      if (!read_contents(file, bytes))
        return false;
      std::istringstream in(std::move(bytes));
      std::ostringstream out;
      strip_sfall_lines(in, out);
      // A part a stopped strip left is the installer's own: it goes, and
      // the strip is made anew, never written through what is at its name.
      if (entry_kind(temp) == EntryKind::file)
        remove_file(temp);
      NewFile made = write_new_file(temp, std::move(out).str());
      if (made == NewFile::in_the_way || made == NewFile::not_made)
        return false;
      if (made != NewFile::written || !replace_file(temp, file)) {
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
  if (plan.record_damaged)
    say(kPartlyDamagedLine);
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
    EntryKind kind = entry_kind(path);
    if (kind == EntryKind::unknown)
      left.emplace_back(folder, kCannotRead);
    if (kind != EntryKind::folder)
      continue;
    std::vector<ListedEntry> entries;
    if (list_entries_of(path, entries) && entries.empty()) {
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
  for (FilePlan& file : files) {
    if (file.record.unfinished)
      remove_file(copy_temp_path(game_path(file.path)));
    if (file.act == Act::remove)
      added.push_back(file.file);
  }
  std::vector<char> gone = remove_files(added);
  added = {};
  std::size_t next_added = 0;
  for (FilePlan& file : files) {
    if (file.act == Act::left) {
      left.emplace_back(file.path, file.why);
    } else if (file.act == Act::remove ? !gone[next_added++]
                                       : !carry_out(file)) {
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
  EntryKind backup_kind = entry_kind(backup_file);
  if (backup.begun && !exe.missing && backup_kind == EntryKind::unknown)
    left.emplace_back("TOLMBack.exe", kCannotRead);
  if (backup.begun && !exe.missing && backup_kind != EntryKind::absent &&
      backup_kind != EntryKind::unknown) {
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

// A record that cannot be read: nothing is changed, everything is kept.
static void say_record_unreadable(std::string_view why) {
  say(why);
  say_failed(kOriginalsWhereLine);
}

// A TOLMBack that holds what the installer never makes: nothing is
// changed, everything is kept.
static void say_damage(std::string_view damage) {
  say(kDamagedRecordLine);
  say(damage);
  say_failed(kOriginalsWhereLine);
}

// Takes the lock of TOLMBack for the whole uninstall; false, said why,
// when there is nothing to undo or the lock cannot be had.
static bool take_undo_folder() {
  std::string folder(kUndoFolder);
  switch (entry_kind(game_path(folder))) {
    case EntryKind::absent:
      say_failed(kNothingToUndoLine);
      return false;
    case EntryKind::folder:
      break;
    case EntryKind::unknown:
      say_record_unreadable(kUnreadableRecordLine);
      return false;
    case EntryKind::link:
      say_damage(folder + std::string(kLinkLine));
      return false;
    default:
      say_damage(folder + std::string(kNotAFolderLine));
      return false;
  }
  bool link = false;
  if (std::string damage = undo_folder_damage(link); !damage.empty()) {
    say_damage(damage + std::string(link ? kLinkLine : kNotAFileLine));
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
  switch (read_undo_plan(plan, damage)) {
    case RecordReading::unknown_version:
      say_record_unreadable(kUnknownVersionLine);
      return false;
    case RecordReading::damaged:
      if (damage.empty())
        say_record_unreadable(kDamagedRecordLine);
      else
        say_damage(damage);
      return false;
    case RecordReading::unreadable:
      say_record_unreadable(kUnreadableRecordLine);
      return false;
    case RecordReading::empty:
      // A run that recorded nothing before it was killed: its folder holds
      // nothing to put back.
      remove_undo_folder();
      say_failed(kNothingToUndoLine);
      return false;
    case RecordReading::readable:
      break;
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
  if (all_back && !plan.record_damaged && plan.unnamed == 0) {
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
  if (plan.record_damaged || plan.unnamed > 0) {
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
