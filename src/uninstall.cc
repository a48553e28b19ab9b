#include "uninstall.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "banner.h"
#include "commands.h"
#include "console.h"
#include "exit_status.h"
#include "file_copy.h"
#include "file_look.h"
#include "file_move.h"
#include "file_names.h"
#include "file_read.h"
#include "file_remove.h"
#include "file_sync.h"
#include "file_times.h"
#include "file_write.h"
#include "fingerprint.h"
#include "fold_case.h"
#include "game_files.h"
#include "game_lock.h"
#include "json_error.h"
#include "json_output.h"
#include "new_file.h"
#include "paths.h"
#include "record_reader.h"
#include "sfall_ini.h"
#include "status.h"
#include "support_log.h"
#include "undo_plan.h"
#include "undo_reason.h"
#include "undo_record.h"

namespace fs = std::filesystem;

static constexpr std::string_view kNothingToUndoLine =
    "There is nothing of TOLM to undo in this folder.";
static constexpr std::string_view kBusyLine = kOtherInstallerLine;
static constexpr std::string_view kLockFailedLine =
    "TOLMBack cannot be locked here, so nothing was changed.";
static constexpr std::string_view kQuestion =
    "Do you want to undo the installation? (Y/N)";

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

static void say_left(std::string_view path, Reason why) {
  say("Left as it is: " + std::string(path) + " (" +
      std::string(reason_text(why)) + ").");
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
  std::vector<Reason> left;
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
  std::vector<Reason> reasons;
  for (Reason why : left) {
    if (std::find(reasons.begin(), reasons.end(), why) == reasons.end())
      reasons.push_back(why);
  }
  for (Reason why : reasons) {
    std::size_t count =
        static_cast<std::size_t>(std::count(left.begin(), left.end(), why));
    if (why == Reason::changed_since)
      say_count(count, "file(s) changed since the install stay as they are.");
    else
      say_count(count, "file(s) stay as they are (" +
                           std::string(reason_text(why)) + ").");
  }
  say_count(plan.unnamed, kUnnamedKeptLine);
  if (!any && left.empty())
    say("Everything is already as it was.");
}

// What the uninstall did with each place the record names, in the order it
// did it: the "Left as it is" lines, the exit status and the JSON document
// are all read from it.
enum class Place { file, temp, folder, exe, backup, ini, undo_folder };
struct Done {
  Place place;
  std::string path;
  std::string_view what;  // one of the words below
  Reason why = Reason::none;
};
using DoneList = std::vector<Done>;

// What was done, as the JSON document names it.
static constexpr std::string_view kRemoved = "removed";
static constexpr std::string_view kOriginalBack = "original_back";
static constexpr std::string_view kAsItWas = "as_it_was";
static constexpr std::string_view kLinesTakenOut = "lines_taken_out";
static constexpr std::string_view kNotHere = "not_here";
static constexpr std::string_view kKept = "kept";  // stays, and is no loss
static constexpr std::string_view kLeft = "left";  // left as it is, for `why`

static std::size_t count_done(const DoneList& done,
                              Place place,
                              std::string_view what) {
  return static_cast<std::size_t>(std::count_if(
      done.begin(), done.end(),
      [&](const Done& d) { return d.place == place && d.what == what; }));
}

static bool any_left(const DoneList& done) {
  return std::any_of(done.begin(), done.end(),
                     [](const Done& d) { return d.what == kLeft; });
}

// Whether something was left because a change failed, which may work where
// it can be made.
static bool any_cannot_change(const DoneList& done) {
  return std::any_of(done.begin(), done.end(), [](const Done& d) {
    return d.what == kLeft && reason_row(d.why).cannot_change;
  });
}

// Folders the install created, deepest first, removed when empty.
static void remove_new_folders(DoneList& done) {
  std::vector<std::string> folders = read_folder_records();
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) {
              return std::count(a.begin(), a.end(), '\\') >
                     std::count(b.begin(), b.end(), '\\');
            });
  for (const std::string& folder : folders) {
    fs::path path = game_path(folder);
    EntryKind kind = entry_kind(path);
    if (kind == EntryKind::unknown)
      done.push_back({Place::folder, folder, kLeft, Reason::cannot_read});
    if (kind != EntryKind::folder)
      continue;
    std::vector<ListedEntry> entries;
    if (!list_entries_of(path, entries)) {
      done.push_back({Place::folder, folder, kLeft, Reason::cannot_read});
      continue;
    }
    if (entries.empty()) {
      // Gone only when it is seen gone: a removal the system only marked
      // for later may not happen at all.
      if (remove_empty_folder(path) && entry_kind(path) == EntryKind::absent)
        done.push_back({Place::folder, folder, kRemoved});
      else
        done.push_back({Place::folder, folder, kLeft, Reason::cannot_change});
      continue;
    }
    std::string inside = folder + "\\";
    bool holds_left = std::any_of(done.begin(), done.end(), [&](const Done& d) {
      return d.what == kLeft && d.path.compare(0, inside.size(), inside) == 0;
    });
    // A folder that holds what was left as it is stays for it.
    if (holds_left)
      done.push_back({Place::folder, folder, kKept});
    else
      done.push_back({Place::folder, folder, kLeft, Reason::not_ours});
  }
}

// The part that the copy giving Fallout2.exe a file of its own leaves when
// it is stopped: a beginning of Fallout2.exe at that one name.
static bool holds_exe_copy(const fs::path& file) {
  fs::path exe = game_path(kGameExe);
  return file == copy_temp_path(exe) && is_beginning_of(file, exe);
}

// A part of that copy which no line of the record proves the installer's
// (what a stopped uninstall, or anyone, left there) stays, said, and no
// copy of Fallout2.exe is made in its place.
static bool exe_part_in_the_way(DoneList& done) {
  fs::path exe = game_path(kGameExe);
  fs::path part = copy_temp_path(exe);
  std::uint64_t names = 0;
  if (entry_kind(part) == EntryKind::absent ||
      (count_file_names(exe, names) && names == 1))
    return false;
  std::string name = part.filename().string();
  bool told = std::any_of(done.begin(), done.end(), [&](const Done& each) {
    return each.place == Place::temp && each.path == name;
  });
  if (!told)
    done.push_back({Place::temp, name, kLeft, Reason::temp_unproven});
  return true;
}

// The data files: originals back, added files removed, then the temporary
// files and the folders the install made.
static void undo_files(std::vector<FilePlan>& files, DoneList& done) {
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
    Done& did = done.emplace_back(Done{Place::file, file.path, kAsItWas});
    if (file.act == Act::left) {
      did.what = kLeft;
      did.why = file.why;
    } else if (file.act == Act::remove ? !removed_here[i] : !carry_out(file)) {
      did.what = kLeft;
      did.why = Reason::cannot_change;
    } else if (file.act == Act::restore) {
      did.what = kOriginalBack;
    } else if (file.act == Act::remove) {
      did.what = kRemoved;
    }
  }
  // A temporary file goes only when it holds what the installer wrote.
  for (const TempRecord& temp : read_temp_records()) {
    fs::path file = game_path(temp.path);
    if (entry_kind(file) == EntryKind::absent)
      continue;
    if (!holds_installers_temp(temp, file) &&
        !holds_sfall_rewrite(file, ini_file()) && !holds_exe_copy(file))
      done.push_back({Place::temp, temp.path, kLeft, Reason::temp_unproven});
    else if (!remove_file(file))
      done.push_back({Place::temp, temp.path, kLeft, Reason::cannot_change});
    else
      done.push_back({Place::temp, temp.path, kRemoved});
  }
  remove_new_folders(done);
  say_count(count_done(done, Place::file, kOriginalBack),
            "original file(s) put back.");
  say_count(count_done(done, Place::file, kRemoved), "added file(s) removed.");
  say_count(count_done(done, Place::folder, kRemoved),
            "added folder(s) removed.");
}

// Fallout2.exe and its backup TOLMBack.exe, which goes only when the game
// holds its original again and the backup is what this installer made.
static void undo_exe(const ExePlan& exe, DoneList& done) {
  const std::string exe_path(kGameExe);
  bool exe_back = !exe.known || exe.act == Act::none;
  if (exe.act == Act::restore) {
    exe_back = !exe_part_in_the_way(done) && put_back_exe(exe);
    if (exe_back) {
      say("Fallout2.exe has its original bytes back.");
      done.push_back({Place::exe, exe_path, kOriginalBack});
    } else {
      done.push_back({Place::exe, exe_path, kLeft, Reason::cannot_change});
    }
  } else if (exe.act == Act::left) {
    done.push_back({Place::exe, exe_path, kLeft, exe.why});
  } else if (exe.missing) {
    done.push_back({Place::exe, exe_path, kNotHere});
  } else if (exe.known) {
    done.push_back({Place::exe, exe_path, kAsItWas});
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
    done.push_back({Place::backup, "TOLMBack.exe", kLeft, Reason::cannot_read});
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
        done.push_back({Place::exe, exe_path, kLeft, Reason::line_damaged});
      done.push_back({Place::backup, "TOLMBack.exe", kKept});
    } else if (!ours) {
      done.push_back(
          {Place::backup, "TOLMBack.exe", kLeft, Reason::changed_since});
    } else if (remove_file(backup_file)) {
      say("TOLMBack.exe removed.");
      done.push_back({Place::backup, "TOLMBack.exe", kRemoved});
    } else {
      done.push_back(
          {Place::backup, "TOLMBack.exe", kLeft, Reason::cannot_change});
    }
  }
}

// ddraw.ini; true when its original stays in TOLMBack.
static bool undo_ini(const UndoPlan& plan, DoneList& done) {
  if (!plan.has_ini)
    return false;
  const FilePlan& ini = plan.ini;
  Done& did = done.emplace_back(Done{Place::ini, ini.path, kAsItWas});
  if (ini.act == Act::left) {
    did.what = kLeft;
    did.why = ini.why;
  } else if (!carry_out(ini)) {
    did.what = kLeft;
    did.why = Reason::cannot_change;
  } else if (ini.act == Act::restore) {
    say("ddraw.ini has its original back.");
    did.what = kOriginalBack;
  } else if (ini.act == Act::remove) {
    say("ddraw.ini removed.");
    did.what = kRemoved;
  } else if (ini.act == Act::strip) {
    say("The installer's lines were taken out of ddraw.ini.");
    did.what = kLinesTakenOut;
    // Earlier entries the install took out cannot come back: its
    // original stays in TOLMBack.
    return true;
  }
  return false;
}

// How an uninstall that stops before it changes anything ends: its lines,
// the last one a failure line, or with --json its error document.
struct Stop {
  std::optional<JsonError> code;
  int status = kExitDone;
  std::vector<std::string> lines;
};

// A record or TOLMBack that cannot be gone by: nothing is changed,
// everything is kept.
static Stop refusal(RecordReading reading, const std::string& damage) {
  return {record_json_error(reading), kExitRecordUnusable,
          record_refusal_lines(reading, damage)};
}

// Takes the lock of TOLMBack for the whole uninstall; false, with `stop`
// set, when there is nothing to undo or the lock cannot be had.
static bool take_undo_folder(Stop& stop) {
  if (entry_kind(game_path(std::string(kUndoFolder))) == EntryKind::absent) {
    stop = {{}, kExitDone, {std::string(kNothingToUndoLine)}};
    return false;
  }
  // No lock is taken through what the installer never makes.
  std::string damage;
  if (RecordReading folder = check_undo_folder(damage);
      folder != RecordReading::readable) {
    stop = refusal(folder, damage);
    return false;
  }
  bool made = false;
  LockResult lock = take_undo_lock(made);
  if (lock == LockResult::busy) {
    stop = {JsonError::another_installer,
            kExitNotStarted,
            {std::string(kBusyLine)}};
    return false;
  }
  if (lock != LockResult::taken) {
    stop = {JsonError::cannot_lock,
            kExitCannotChange,
            {std::string(kLockFailedLine)}};
    return false;
  }
  remove_removal_leftover();
  return true;
}

// Reads the record into `plan`; false, with `stop` set, when there is
// nothing it can undo, or when something it needs could not be read.
static bool read_plan(UndoPlan& plan, Stop& stop, DoneList& done) {
  std::string damage;
  switch (RecordReading reading = read_undo_plan(plan, damage)) {
    case RecordReading::empty:
      // A run that recorded nothing before it was killed: its folder holds
      // nothing to put back.
      done.push_back({Place::undo_folder, std::string(kUndoFolder),
                      remove_undo_folder() ? kRemoved : kKept});
      stop = {{}, kExitDone, {std::string(kNothingToUndoLine)}};
      return false;
    case RecordReading::readable:
      break;
    default:
      stop = refusal(reading, damage);
      return false;
  }
  if (!plan.unreadable.empty()) {
    // What could not be read may well be readable with other rights.
    stop = {JsonError::cannot_read, kExitCannotChange, {}};
    for (const std::string& path : plan.unreadable)
      stop.lines.push_back("Cannot be read: " + path + ".");
    stop.lines.push_back(std::string(kProvesNothingLine));
    stop.lines.push_back(std::string(kOriginalsWhereLine));
    return false;
  }
  return true;
}

// Carries out the plan, names what it left, and lets go of TOLMBack only
// when the folder is back as it was. Returns the exit status.
static int undo_and_say(UndoPlan& plan, DoneList& done) {
  const std::string folder(kUndoFolder);
  undo_files(plan.files, done);
  undo_exe(plan.exe, done);
  bool ini_original_kept = undo_ini(plan, done);
  for (const Done& did : done) {
    if (did.what == kLeft)
      say_left(did.path, did.why);
  }
  say_done();
  bool all_back = !any_left(done) && !plan.exe.missing && !ini_original_kept;
  if (all_back && plan.unnamed == 0) {
    // The game's changes reach the disk before the record goes, and the
    // record's removal before the game is said to be as it was (the order
    // of syncs at append_to_record, src/undo_record.cc).
    const std::vector<std::string> everything;
    if (sync_written(game_path(""), everything) && remove_undo_folder()) {
      done.push_back({Place::undo_folder, folder, kRemoved});
      if (!sync_written(game_path(""), everything))
        return kExitCannotChange;  // not known to be on the disk: not said
      say("TOLM is uninstalled. The game is as it was!");
      return kExitDone;
    }
    // Everything else is back: what stays is the record, for the next
    // uninstall to finish by.
    say_left(kUndoFolder, Reason::cannot_change);
    done.push_back({Place::undo_folder, folder, kLeft, Reason::cannot_change});
    write_support_log();
    return kExitCannotChange;
  }
  if (any_left(done) || plan.exe.missing)
    say("What was left as it is keeps its original in TOLMBack.");
  if (ini_original_kept)
    say("The original of ddraw.ini stays in TOLMBack.");
  if (plan.unnamed > 0) {
    say(kTolmBackKeptLine);
    say(kOriginalsWhereLine);
  }
  done.push_back({Place::undo_folder, folder, kKept});
  // TOLMBack stays: what this uninstall did goes into its log.
  write_support_log();
  // A change that failed may work where it can be made: it is told first.
  return any_cannot_change(done) ? kExitCannotChange : kExitStepFailed;
}

// One place in the JSON document: its path, by the names' rule of
// status.h, what was done and why it was left.
static Json done_json(const Done& did) {
  Json place = Json::object();
  if (is_valid_utf8(did.path)) {
    place["path"] = did.path;
  } else {
    place["path"] = utf8_replaced(did.path);
    place["path_bytes"] = hex_bytes(did.path);
  }
  place["done"] = did.what;
  if (did.why != Reason::none)
    place["why"] = reason_text(did.why);
  return place;
}

// What the uninstall did, as one JSON document.
static Json undo_document(int status,
                          const UndoPlan& plan,
                          const DoneList& done) {
  Json document = Json::object();
  document["format"] = kJsonFormat;
  document["exit_status"] = status;
  auto all_of = [&](Place place) {
    Json list = Json::array();
    for (const Done& did : done) {
      if (did.place == place)
        list.push_back(done_json(did));
    }
    return list;
  };
  auto one_of = [&](Place place) {
    auto found = std::find_if(done.rbegin(), done.rend(),
                              [&](const Done& d) { return d.place == place; });
    return found == done.rend() ? Json(nullptr) : done_json(*found);
  };
  document["files"] = all_of(Place::file);
  document["temp_files"] = all_of(Place::temp);
  document["folders"] = all_of(Place::folder);
  document["exe"] = one_of(Place::exe);
  document["backup"] = one_of(Place::backup);
  document["ddraw_ini"] = one_of(Place::ini);
  document["tolmback"] = one_of(Place::undo_folder);
  document["unnamed_kept"] = plan.unnamed;
  Json counts = Json::object();
  for (std::string_view what : {kOriginalBack, kRemoved, kAsItWas, kLeft})
    counts[std::string(what)] = count_done(done, Place::file, what);
  counts["folders_removed"] = count_done(done, Place::folder, kRemoved);
  counts["left_in_all"] = static_cast<std::size_t>(std::count_if(
      done.begin(), done.end(), [](const Done& d) { return d.what == kLeft; }));
  document["counts"] = counts;
  return document;
}

// Ends an uninstall that stopped before any change: its lines (the last
// one a failure line), or with --json the error document (or, for nothing
// to undo, the document of nothing done).
static int say_stop(const Request& request,
                    const Stop& stop,
                    const DoneList& done) {
  // Nothing to undo is no error: its line is said in either form.
  if (!request.json || !stop.code) {
    for (std::size_t i = 0; i + 1 < stop.lines.size(); ++i)
      say(stop.lines[i]);
    say_failed(stop.lines.back());
  }
  if (!request.json)
    return stop.status;
  set_console_aside(false);
  if (!stop.code) {
    print_json(undo_document(stop.status, UndoPlan{}, done));
    return stop.status;
  }
  std::string text;
  for (const std::string& line : stop.lines)
    text += (text.empty() ? "" : " ") + line;
  return print_json_error(*stop.code, text);
}

static int uninstall(const Request& request) {
  UndoPlan plan;
  DoneList done;
  Stop stop;
  if (!take_undo_folder(stop) || !read_plan(plan, stop, done))
    return say_stop(request, stop, done);
  say_summary(plan);
  if (request.yes)
    set_scripted_answers("y");
  set_no_answer_returns(true);
  char answer = ask_choice({kQuestion}, "yn");
  set_no_answer_returns(false);
  set_scripted_answers({});
  if (answer == kNoAnswer) {
    // Nothing was changed: the line is the installer's usual one.
    if (!request.json) {
      say(kNoAnswerLine);
      return kExitNoAnswer;
    }
    return say_stop(
        request,
        {JsonError::no_answer, kExitNoAnswer, {std::string(kNoAnswerLine)}},
        done);
  }
  if (answer == 'n')
    return say_stop(
        request,
        {JsonError::answered_no, kExitStepFailed, {"Nothing was changed."}},
        done);
  int status = undo_and_say(plan, done);
  if (request.json) {
    set_console_aside(false);
    print_json(undo_document(status, plan, done));
  }
  return status;
}

int run_uninstall(const Request& request) {
  // With --json the lines for people, the question included, go to
  // standard error, and the document alone to standard output.
  set_console_aside(request.json);
  if (!request.json)
    run_command("cls");
  show_banner();
  int status = uninstall(request);
  set_console_aside(false);
  return console_output_whole() ? status : kExitOutputFailed;
}
