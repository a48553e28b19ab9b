#include "undo_record.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "command_traits.h"
#include "console.h"
#include "file_copy.h"
#include "file_look.h"
#include "file_move.h"
#include "file_names.h"
#include "file_read.h"
#include "file_remove.h"
#include "file_sync.h"
#include "file_times.h"
#include "file_write.h"
#include "game_files.h"
#include "game_lock.h"
#include "new_file.h"
#include "paths.h"
#include "support_log_name.h"
#include "utc_time.h"

namespace fs = std::filesystem;

// The folder below TOLMBack into which a removal of TOLMBack first moves
// everything but the lock.
static constexpr std::string_view kRemovalFolder = "gone";
// How often a run tries to take the lock of a TOLMBack that the run before
// is removing meanwhile.
static constexpr int kLockTries = 1000;

// The state of this process's record.
struct Recorder {
  RecordOpen opened = RecordOpen::not_yet;
  // This run's number, the folder its saved originals go to, and when it
  // began.
  std::string run;
  std::string when;
  // Lines not yet on the disk.
  std::string pending;
  bool run_line_written = false;
  // The record holds no line of this installer's version yet: its first
  // line says the version of those after it.
  bool needs_version = false;
  // The record's last line was torn, or a write of lines failed: the next
  // line starts on a line of its own and says so.
  bool starts_torn = false;
  bool made_folder = false;
  // The record was made, or lines were appended, since its last sync.
  bool record_entry_unsynced = false;
  bool lines_unsynced = false;
  // The letters the dialogue accepted, and as many of them as the record
  // holds.
  std::string answers;
  std::size_t answers_written = 0;
  // What the command layer told of the files the running line copied.
  std::unordered_map<std::string, std::uint64_t> copied;
  // RecordOpen::damaged: what the install stops with.
  std::vector<std::string> refusal;
};

static Recorder recorder;

// Appends `text` to the record and, with `sync`, puts it on the disk; then
// the lock keeps the record's new length. Lines that name no change yet to
// come (what a line did, a file gone, the backup finished) need not be on
// the disk before anything else: they reach it with the next lines that
// do, or at the run's end, and the lock keeps only a length that is on the
// disk, so that a record a crash cut back to its last sync is not taken
// for one cut short.
//
// The order of syncs. A power cut loses whatever the system had not yet
// written, in any order: a new file is then most often there and empty, or
// holds a beginning of what was written. Each sync guards against a cut
// right after the step before it:
// 1. the lines naming a change (w, f, x, b, t), here, before the change is
//    made: no change is left that the record does not name;
// 2. the originals a copy line saves (prepare_writes), before the line
//    runs: no target is changed whose original is not on the disk;
// 3. what a copy line wrote, before its "d" lines are written
//    (note_written, one sync of the file system natively, each file
//    flushed on Windows): no "d" line vouches for bytes that are not on
//    the disk, so a target whose line was cut holds no "d" line, and what
//    it holds, nothing or a beginning of its source, is the installer's
//    cut write (is_cut_write), removed by the uninstall and never saved
//    as an original;
// 4. TOLMBack.exe, before its "B" line, and the new ddraw.ini, before it
//    takes the old one's place (exe_patch.cc, sfall_ini.cc): neither line
//    nor name vouches for bytes not yet written;
// 5. the record's last lines at the run's end (close_undo_record): a cut
//    after the run keeps what its last lines say;
// 6. the uninstall's changes, before it removes TOLMBack, and that removal,
//    before it says the game is as it was (uninstall.cc): a cut leaves no
//    change undone without its record, and no "as it was" not yet so.
static bool append_to_record(const std::string& text, bool sync) {
  fs::path file = undo_path("record");
  if (!record_scan().exists)
    recorder.record_entry_unsynced = true;
  bool whole = append_file(file, text);
  record_appended(text, whole);
  if (!whole)
    return false;
  recorder.lines_unsynced = !sync;
  if (!sync)
    return true;
  // A crash after this sync keeps every line so far, above all the ones
  // naming the changes about to be made: none is made that the record
  // does not name.
  if (!sync_file(file))
    return false;
  if (recorder.record_entry_unsynced) {
    // A crash keeps the new record's own entry in TOLMBack.
    if (!sync_folder(undo_path("")))
      return false;
    recorder.record_entry_unsynced = false;
  }
  if (recorder.made_folder) {
    // A crash keeps the folder's own entry in the game's folder.
    if (!sync_folder(game_path("")))
      return false;
    recorder.made_folder = false;
  }
  return write_lock_note(std::to_string(record_size()) + "\n");
}

// Puts the pending lines on the disk, after the lines the run owes the
// record. False when that failed; the lines are then dropped, as if never
// said, and the next line starts on a line of its own.
static bool commit(bool sync = true) {
  if (recorder.opened != RecordOpen::opened) {
    // Outside an install there is nothing to record.
    recorder.pending.clear();
    return recorder.opened == RecordOpen::not_yet;
  }
  if (recorder.pending.empty())
    return true;
  std::string text;
  if (recorder.starts_torn)
    text += "\n";
  if (recorder.needs_version)
    text += record_line({"version", std::to_string(kRecordVersion)});
  else if (recorder.starts_torn)
    text += record_line({"torn"});
  if (!recorder.run_line_written)
    text += record_line({"run", recorder.run, recorder.when});
  if (recorder.answers.size() > recorder.answers_written)
    text += record_line({"a", recorder.answers});
  text += recorder.pending;
  recorder.pending.clear();
  if (!append_to_record(text, sync)) {
    recorder.starts_torn = true;
    return false;
  }
  recorder.starts_torn = false;
  recorder.needs_version = false;
  recorder.run_line_written = true;
  recorder.answers_written = recorder.answers.size();
  return true;
}

static void note(const std::vector<std::string>& fields) {
  recorder.pending += record_line(fields);
}

static void note(std::initializer_list<std::string_view> fields) {
  append_record_line(recorder.pending, fields);
}

void note_answer(char letter) {
  if (recorder.opened == RecordOpen::opened)
    recorder.answers += letter;
}

// The entries of `folder`; false when it could not be listed whole.
static bool list_entries(const fs::path& folder,
                         std::vector<fs::path>& entries) {
  std::vector<ListedEntry> listed;
  bool whole = list_entries_of(folder, listed);
  for (const ListedEntry& entry : listed)
    entries.push_back(folder / name_path(entry.name));
  return whole;
}

void remove_removal_leftover() {
  // An earlier installer moved the record into the removal's folder first:
  // a removal killed after that left a record to finish by.
  fs::path record = undo_path("record");
  fs::path moved = undo_path(std::string(kRemovalFolder) + "\\record");
  if (entry_kind(record) == EntryKind::absent &&
      entry_kind(undo_path(kRemovalFolder)) == EntryKind::folder &&
      entry_kind(moved) == EntryKind::file) {
    move_file_over(moved, record);
    forget_record();
  }
  remove_tree(undo_path(kRemovalFolder));
}

bool remove_undo_folder() {
  // The record goes last of all that is in TOLMBack: until then a run
  // killed meanwhile leaves it for the next uninstall to finish by, and
  // the lock keeps no length for it any more.
  write_lock_note("");
  fs::path gone = undo_path(kRemovalFolder);
  bool emptied = remove_tree(gone);
  emptied = make_folders(gone) && emptied;
  // What goes in there must not land outside the game folder.
  if (entry_kind(gone) != EntryKind::folder || !is_below_game_folder(gone)) {
    release_game_lock();
    return false;
  }
  std::vector<fs::path> entries;
  bool listed = list_entries(undo_path(""), entries);
  for (const fs::path& entry : entries) {
    std::string name = entry.filename().string();
    if (name == "lock" || name == "record" || name == kRemovalFolder)
      continue;
    if (!move_entry(entry, gone / entry.filename()))
      emptied = remove_tree(entry) && emptied;
  }
  emptied = remove_tree(gone) && emptied;
  emptied = listed && emptied && remove_tree(undo_path("record"));
  forget_record();
  if (!emptied) {
    release_game_lock();
    return false;
  }
  remove_game_lock(undo_path("lock"));
  // Only when nothing came into it meanwhile.
  return remove_empty_folder(game_path(std::string(kUndoFolder))) ||
         entry_kind(game_path(std::string(kUndoFolder))) == EntryKind::absent;
}

bool other_installer_at_work() {
  // Only a lock file there can be held; none is made to find out.
  fs::path lock = undo_path("lock");
  if (undo_record_state() != RecordOpen::not_yet ||
      entry_kind(lock) != EntryKind::file)
    return false;
  LockResult result = take_game_lock(lock);
  if (result == LockResult::taken)
    release_game_lock();
  return result == LockResult::busy;
}

LockResult take_undo_lock(bool& made) {
  fs::path folder = game_path(std::string(kUndoFolder));
  for (int tries = 0; tries < kLockTries; ++tries) {
    EntryKind kind = entry_kind(folder);
    if (kind == EntryKind::absent && make_folders(folder)) {
      made = true;
      kind = EntryKind::folder;
    }
    if (kind == EntryKind::absent)
      continue;  // removed again meanwhile
    // A link is never followed: what it leads to is not the installer's.
    if (kind != EntryKind::folder)
      return LockResult::failed;
    LockResult taken = take_game_lock(undo_path("lock"));
    if (taken != LockResult::gone)
      return taken;
  }
  return LockResult::failed;
}

// The names of the files below TOLMBack, as "RUN\PATH", but for the record,
// the lock, the log for support and a removal's leftover. A link is named
// as a file: it is never followed. False when a folder could not be listed.
static bool list_undo_files(const fs::path& folder,
                            const std::string& prefix,
                            std::vector<std::string>& files) {
  std::vector<fs::path> entries;
  bool listed = list_entries(folder, entries);
  for (const fs::path& entry : entries) {
    std::string name = entry.filename().string();
    if (prefix.empty() && (name == "record" || name == "lock" ||
                           name == kSupportLogName || name == kRemovalFolder))
      continue;
    switch (entry_kind(entry)) {
      case EntryKind::folder:
        listed = list_undo_files(entry, prefix + name + "\\", files) && listed;
        break;
      case EntryKind::unknown:
        listed = false;
        [[fallthrough]];
      default:
        files.push_back(prefix + name);
    }
  }
  return listed;
}

bool files_in_undo_folder(std::vector<std::string>& files) {
  files.clear();
  return list_undo_files(undo_path(""), "", files);
}

// The answers given since the record last had them, as a line of their own.
static void commit_answers() {
  std::string text;
  if (recorder.starts_torn) {
    text += '\n';
    text += record_line({"torn"});
  }
  text += record_line({"a", recorder.answers});
  if (append_to_record(text, true)) {
    recorder.starts_torn = false;
    recorder.answers_written = recorder.answers.size();
  } else {
    recorder.starts_torn = true;
  }
}

// Removes what this run left in TOLMBack when it recorded nothing and
// nothing else is kept there: the record, the lock and the folder. Else
// notes the answers given since the last line.
static void close_undo_record() {
  if (recorder.opened != RecordOpen::opened) {
    release_game_lock();
    return;
  }
  if (recorder.run_line_written) {
    if (recorder.answers.size() > recorder.answers_written) {
      commit_answers();
    } else if (recorder.lines_unsynced && sync_file(undo_path("record"))) {
      // A crash after the run keeps what its last lines did.
      write_lock_note(std::to_string(record_size()) + "\n");
    }
    release_game_lock();
    return;
  }
  RecordScan scan = record_scan();
  std::vector<std::string> files;
  if (scan.valid_lines > 0 || scan.damaged_lines > 0 || scan.unreadable ||
      scan.not_a_file || !files_in_undo_folder(files) || !files.empty()) {
    release_game_lock();
    return;
  }
  remove_undo_folder();
}

void record_answers() {
  if (recorder.opened != RecordOpen::opened || !recorder.run_line_written ||
      recorder.answers.size() <= recorder.answers_written)
    return;
  commit_answers();
}

RecordOpen undo_record_state() {
  return recorder.opened;
}

bool run_recorded() {
  return recorder.opened == RecordOpen::opened && recorder.run_line_written;
}

// The highest run number among the folders of saved originals; false when
// TOLMBack could not be listed whole, when a run's folder may be missed.
static bool last_run_folder(long& last) {
  last = 0;
  std::vector<ListedEntry> entries;
  if (!list_entries_of(undo_path(""), entries))
    return false;
  for (const ListedEntry& entry : entries) {
    const std::string& name = entry.name;
    if (!name.empty() && name.size() <= 9 &&
        name.find_first_not_of("0123456789") == std::string::npos)
      last = std::max(last, std::atol(name.c_str()));
  }
  return true;
}

RecordReading check_undo_folder(std::string& damage) {
  damage.clear();
  std::string folder(kUndoFolder);
  switch (entry_kind(game_path(folder))) {
    case EntryKind::absent:
      return RecordReading::empty;
    case EntryKind::folder:
      break;
    case EntryKind::unknown:
      return RecordReading::unreadable;
    case EntryKind::link:
      damage = folder + std::string(kLinkLine);
      return RecordReading::damaged;
    default:
      damage = folder + std::string(kNotAFolderLine);
      return RecordReading::damaged;
  }
  // What the installer never makes there (a link, a FIFO, a device); an
  // entry that could not be looked at, or a listing that failed, tells
  // nothing, so the folder cannot be gone by.
  std::vector<fs::path> entries;
  if (!list_entries(undo_path(""), entries))
    return RecordReading::unreadable;
  for (const fs::path& entry : entries) {
    EntryKind kind = entry_kind(entry);
    if (kind == EntryKind::unknown)
      return RecordReading::unreadable;
    if (kind == EntryKind::link || kind == EntryKind::other) {
      damage = folder + "\\" + entry.filename().string() +
               std::string(kind == EntryKind::link ? kLinkLine : kNotAFileLine);
      return RecordReading::damaged;
    }
  }
  // The files the installer writes in place.
  for (std::string_view name : {std::string_view("record"),
                                std::string_view("lock"), kSupportLogName}) {
    fs::path file = undo_path(name);
    EntryKind kind = entry_kind(file);
    if (kind == EntryKind::unknown)
      return RecordReading::unreadable;
    if (kind != EntryKind::file)
      continue;
    std::uint64_t names = 0;
    if (!count_file_names(file, names))
      return RecordReading::unreadable;
    if (names > 1) {
      damage = folder + "\\" + std::string(name) + std::string(kSecondNameLine);
      return RecordReading::damaged;
    }
  }
  return RecordReading::readable;
}

RecordReading check_undo_record(std::string& damage) {
  if (RecordReading folder = check_undo_folder(damage);
      folder != RecordReading::readable)
    return folder;
  std::string folder(kUndoFolder);
  RecordScan scan = record_scan();
  if (scan.unreadable)
    return RecordReading::unreadable;
  if (scan.not_a_file) {
    damage =
        folder + "\\record is not a file, which the installer never makes.";
    return RecordReading::damaged;
  }
  if (scan.unknown_version)
    return RecordReading::unknown_version;
  if (scan.refused_line > 0) {
    damage = "Line " + std::to_string(scan.refused_line) +
             " of the record names a place outside the game folder: " +
             scan.refused_name;
    return RecordReading::damaged;
  }
  // The lock keeps the record's length after its last whole write; one
  // not held here (the status) is read as a file.
  std::string note = read_lock_note();
  if (!game_lock_held() && !read_whole_file(undo_path("lock"), note))
    note.clear();
  std::uint64_t kept = 0;
  std::from_chars(note.data(), note.data() + note.size(), kept);
  // Each damage named in one line.
  std::string record = folder + "\\record";
  if (scan.valid_lines == 0) {
    // No line at all: a run killed before its first line was whole, which
    // changed nothing, unless TOLMBack holds what a run saved or the lock
    // tells of a whole write.
    std::string holds =
        scan.size == 0 ? " is empty" : " holds no line the installer wrote";
    std::vector<std::string> files;
    if (!files_in_undo_folder(files))
      return RecordReading::unreadable;
    if (!files.empty())
      damage = record + holds + ", yet " + folder + " holds " +
               std::to_string(files.size()) + " saved file(s).";
    else if (kept > 0)
      damage = record + holds + ", though a whole write was made to it.";
    else if (scan.damaged_lines > 0)
      damage = record + holds + ".";
    else
      return RecordReading::empty;
    return RecordReading::damaged;
  }
  if (scan.size < kept) {
    damage = record + " is shorter than its last whole write: it was cut off.";
    return RecordReading::damaged;
  }
  if (scan.damaged_lines > 0) {
    damage = "Lines of " + record + " fail their check: torn or changed.";
    return RecordReading::damaged;
  }
  return RecordReading::readable;
}

std::vector<std::string> record_refusal_lines(RecordReading reading,
                                              const std::string& damage) {
  std::vector<std::string> lines;
  switch (reading) {
    case RecordReading::unknown_version:
      lines.emplace_back(kUnknownVersionLine);
      break;
    case RecordReading::unreadable:
      lines.emplace_back(kUnreadableRecordLine);
      break;
    default:
      lines.emplace_back(kDamagedRecordLine);
      if (!damage.empty())
        lines.push_back(damage);
  }
  lines.emplace_back(kOriginalsWhereLine);
  return lines;
}

const std::vector<std::string>& record_refusal() {
  return recorder.refusal;
}

// Stops the install before anything changes: the record cannot be gone by.
static RecordOpen refuse_record(RecordReading reading,
                                const std::string& damage) {
  recorder.refusal = record_refusal_lines(reading, damage);
  return recorder.opened = RecordOpen::damaged;
}

RecordOpen open_undo_record() {
  if (recorder.opened != RecordOpen::not_yet)
    return recorder.opened;
  switch (take_undo_lock(recorder.made_folder)) {
    case LockResult::taken:
      break;
    case LockResult::busy:
      return recorder.opened = RecordOpen::busy;
    default:
      if (recorder.made_folder)
        remove_empty_folder(game_path(std::string(kUndoFolder)));
      return recorder.opened = RecordOpen::failed;
  }
  std::atexit(close_undo_record);
  // The installer makes no link in TOLMBack, nor anything but files and
  // folders: what someone else put there is not written through, nor is
  // anything left over from a removal touched.
  std::string damage;
  if (RecordReading folder = check_undo_folder(damage);
      folder != RecordReading::readable)
    return refuse_record(folder, damage);
  remove_removal_leftover();
  // A record that fails its checks could not tell the originals it keeps
  // from the installer's own files, and lines of a later installer are not
  // added to, nor guessed at: nothing is changed.
  RecordReading reading = check_undo_record(damage);
  if (reading != RecordReading::readable && reading != RecordReading::empty)
    return refuse_record(reading, damage);
  long last_run = 0;
  RecordScan scan = read_record([&](const RecordEntry& entry) {
    if (entry.kind == LineKind::run)
      last_run = std::max(last_run, std::atol(std::string(entry.run).c_str()));
  });
  // A run number already taken by a folder would put this run's originals
  // beside another run's.
  long last_folder = 0;
  if (!last_run_folder(last_folder))
    return refuse_record(RecordReading::unreadable, damage);
  recorder.run = std::to_string(std::max(last_run, last_folder) + 1);
  recorder.when = utc_now();
  recorder.needs_version = scan.version != kRecordVersion;
  recorder.starts_torn = scan.ends_torn;
  set_answer_listener(note_answer);
  return recorder.opened = RecordOpen::opened;
}

// Files a command line or the installer is about to write: `names` in
// `destination` (a Windows path, empty for the game's folder itself), the
// folder it stands for.
struct Targets {
  const std::string& destination;
  const fs::path& folder;
  const std::vector<std::string>& names;
  bool may_exist;  // false: none of them can be there yet
  // The copy puts a new file in the place of a symbolic link, which is
  // then kept as the original.
  bool links_replaced = false;
  // For one file only: the file its name stands for, spelled otherwise,
  // and what it will hold.
  fs::path only_file = {};
  std::uint64_t only_print = 0;
  // For a copy line: where each target comes from, and the targets found
  // to hold only what this installer wrote where nothing was before.
  const CopyPlan* plan = nullptr;
  std::vector<char>* installers_own = nullptr;

  // The Windows path the record names a target by, and the file.
  std::string path(const std::string& name) const {
    return destination.empty() ? name : destination + "\\" + name;
  }
  fs::path file(const std::string& name) const {
    return only_file.empty() ? folder / name_path(name) : only_file;
  }
  // What target `i` will hold ("-" when not known), and from where.
  std::string new_print(size_t i) const {
    if (plan == nullptr)
      return fingerprint_text(only_print);
    return plan->source_read[i] ? fingerprint_text(plan->source_prints[i])
                                : "-";
  }
  // False when the plan's listing of the destination says that target `i`
  // is not there.
  bool listed(size_t i) const {
    return plan == nullptr || plan->target_listed.size() != names.size() ||
           plan->target_listed[i];
  }
  std::string source(size_t i) const {
    return plan == nullptr ? std::string() : source_path(*plan, i);
  }
};

// Notes the targets, with what is there now and what will be written, then
// saves the originals as needed, on the disk. `replaced_whole`: the writer
// puts new files in the place of the old ones. Held in memory meanwhile:
// the names, not their paths.
static bool prepare_writes(const Targets& targets, bool replaced_whole) {
  if (recorder.opened != RecordOpen::opened)
    return commit();
  // A line that writes into the files it finds (Windows' XCOPY) would write
  // through a link, or a second name, into a file outside the game folder:
  // it does not run.
  if (!replaced_whole && targets.may_exist) {
    bool out =
        !targets.folder.empty() && leads_out_of_game_folder(targets.folder);
    for (size_t i = 0; i < targets.names.size() && !out; ++i)
      out = leads_out_of_game_folder(targets.file(targets.names[i]));
    if (out) {
      recorder.pending.clear();
      return false;
    }
  }
  // Each original to save: its target's index, and the target's path.
  std::vector<std::pair<std::uint32_t, fs::path>> to_save;
  for (size_t i = 0; i < targets.names.size(); ++i) {
    const std::string& name = targets.names[i];
    std::string path = targets.path(name);
    FileRecord file;
    read_file_record(path, file);
    // The path, made only when the target is looked at.
    fs::path target_path;
    auto target = [&]() -> const fs::path& {
      if (target_path.empty())
        target_path = targets.file(name);
      return target_path;
    };
    Contents now;
    now.absent = true;
    if ((targets.may_exist || file.known) && targets.listed(i))
      now = targets.links_replaced ? link_or_contents_of(target())
                                   : contents_of(target());
    if (!now.absent && !now.file && !now.link) {
      if (entry_kind(target()) == EntryKind::folder)
        continue;  // no file the line could write
      // A file that could not be read, or no file at all (a FIFO): what is
      // there cannot be saved, so the line must not write over it.
      recorder.pending.clear();
      return false;
    }
    if (file.unfinished) {
      // A copy a killed run cut short may have left its temporary file.
      remove_file(copy_temp_path(target()));
    }
    // An uninstall that left other files as they were has moved this
    // one's original back into place: it must be saved again.
    // A saved original that could not be looked at may be there: the line
    // must not write over what it would then save again.
    EntryKind saved_kind = file.before == Before::absent
                               ? EntryKind::absent
                               : entry_kind(saved_original_of(file));
    if (saved_kind == EntryKind::unknown) {
      recorder.pending.clear();
      return false;
    }
    bool before_kept =
        file.before == Before::absent || saved_kind != EntryKind::absent;
    std::string new_print = targets.new_print(i);
    std::string source = targets.source(i);
    if (file.known && before_kept &&
        (holds_installers(file, now) || holds_original(file, now) ||
         is_cut_write(file, now, target()))) {
      // The record keeps what was there before this installer wrote it.
      note({"w", path, "kept", new_print, source});
      if (targets.installers_own != nullptr && file.before == Before::absent &&
          now.file)
        (*targets.installers_own)[i] = 1;
    } else if (now.absent) {
      note({"w", path, "new", new_print, source});
    } else if (now.link) {
      note({"w", path, "link", recorder.run, now.link_text, new_print, source});
      to_save.emplace_back(static_cast<std::uint32_t>(i), target());
    } else {
      note({"w", path, "saved", recorder.run, fingerprint_text(now.print),
            new_print, source});
      to_save.emplace_back(static_cast<std::uint32_t>(i), target());
    }
  }
  // Each original is named in the record before it is saved.
  if (!commit())
    return false;
  std::vector<fs::path> saved_files;
  // The originals of a line mostly share one folder, the destination's in
  // TOLMBack: its path is found once, and each folder is made once.
  const std::string& destination = targets.destination;
  bool plain_destination = destination.empty() || destination.back() != '\\';
  std::optional<fs::path> line_folder;
  std::optional<fs::path> made_folder;
  for (const auto& [i, target] : to_save) {
    const std::string& name = targets.names[i];
    // A plain name's original is the line's folder and the name, as
    // saved_original_path would put it.
    fs::path saved;
    fs::path parent;
    const fs::path* folder = &parent;
    if (plain_destination && is_windows_file_name(name)) {
      if (!line_folder)
        line_folder = saved_original_path(recorder.run, destination);
      if (!line_folder->empty()) {
        saved = *line_folder / name_path(name);
        folder = &*line_folder;
      }
    }
    if (saved.empty()) {
      saved = saved_original_path(recorder.run, targets.path(name));
      parent = saved.parent_path();
      folder = &parent;
    }
    std::error_code ec;
    if (!made_folder || folder->native() != made_folder->native()) {
      if (!make_folders(*folder))
        return false;
      made_folder = *folder;
    }
    bool kept;
    if (targets.links_replaced && entry_kind(target) == EntryKind::link)
      kept = keep_link_as(target, saved);
    else
      kept = replaced_whole ? keep_as(target, saved, ec)
                            : copy_file_exact(target, saved, ec);
    if (!kept)
      return false;
    saved_files.push_back(std::move(saved));
  }
  // A crash after this sync keeps every original saved here: none of the
  // targets is changed before its original is on the disk.
  return sync_files(saved_files);
}

// Notes what each target holds after a line. With `wrote`, the line wrote
// the targets itself and nothing has put its bytes on the disk yet: they
// are synced first (see the order of syncs at append_to_record); when that
// fails no "d" line is written, and each target stays what its "w" line
// was writing.
static void note_written(const Targets& targets, bool wrote) {
  if (wrote && recorder.opened == RecordOpen::opened &&
      !sync_written(targets.folder, targets.names)) {
    recorder.copied.clear();
    return;
  }
  for (const std::string& name : targets.names) {
    std::uint64_t print = 0;
    auto told = recorder.copied.find(name);
    bool file = told != recorder.copied.end();
    if (file)
      print = told->second;
    else if (!targets.links_replaced ||
             entry_kind(targets.file(name)) != EntryKind::link)
      file = fingerprint_file(targets.file(name), print);
    note({"d", targets.path(name), file ? fingerprint_text(print) : "-"});
  }
  recorder.copied.clear();
  commit(false);
}

void record_copied(const std::string& name, std::uint64_t print) {
  if (recorder.opened == RecordOpen::opened)
    recorder.copied[name] = print;
}

static Targets plan_targets(const CopyPlan& plan) {
  Targets targets{plan.spelled_destination, plan.destination_folder, plan.names,
                  plan.targets_may_exist};
  targets.links_replaced = kCopiesReplaceLinks;
  targets.plan = &plan;
  return targets;
}

bool record_copy_before(CopyPlan& plan) {
  recorder.copied.clear();
  plan.installers_own.assign(plan.names.size(), 0);
  if (plan.listing_failed)
    return false;
  for (const std::string& folder : plan.new_folders)
    note({"f", folder});
  Targets targets = plan_targets(plan);
  targets.installers_own = &plan.installers_own;
  if (prepare_writes(targets, kCopiesReplaceFiles))
    return true;
  plan.installers_own.assign(plan.names.size(), 0);
  return false;
}

void record_copy_after(const CopyPlan& plan) {
  note_written(plan_targets(plan), true);
}

void record_copy_not_run(const CopyPlan& plan, std::string_view line) {
  note({"n", std::string(line)});
  note_written(plan_targets(plan), false);
}

// A file of the game's folder itself, such as ddraw.ini: named in the
// record as the installer spells it, found as game_path() finds it (through
// a link, as its writer goes).
static const std::string kGameFolder;
static const fs::path kNoFolder;

static Targets game_file(const std::vector<std::string>& name,
                         std::uint64_t print = 0) {
  Targets targets{kGameFolder, kNoFolder, name, true};
  targets.only_file = game_path(name.front());
  targets.only_print = print;
  return targets;
}

bool record_file_before(const std::string& path, std::uint64_t new_print) {
  std::vector<std::string> name = {path};
  return prepare_writes(game_file(name, new_print), true);
}

void record_file_after(const std::string& path) {
  std::vector<std::string> name = {path};
  // Its writer synced the new text before it took the old one's place.
  note_written(game_file(name), false);
}

bool backup_is_half_made() {
  BackupRecord backup = read_backup_record();
  return backup.begun && !backup.finished;
}

bool record_backup_begun() {
  if (recorder.opened != RecordOpen::opened)
    return commit();
  note({"b"});
  return commit();
}

void record_backup_made(std::uint64_t print) {
  note({"B", fingerprint_text(print)});
  commit(false);
}

void record_backup_not_made() {
  note({"b-"});
  commit(false);
}

static std::string hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xf]);
    value >>= 4;
  } while (value != 0);
  return text;
}

bool record_exe_before_patch(const ByteEdits& original_bytes) {
  if (recorder.opened != RecordOpen::opened)
    return commit();
  fs::path exe_file = game_path(kGameExe);
  ExeRecord exe = read_exe_record();
  std::uint64_t print = 0;
  if (exe.known) {
    // What could not be read is no sign of another executable: the bytes
    // read now may be this installer's own patch.
    if (!fingerprint_file_with(exe_file, exe.bytes, print))
      return false;
    if (print == exe.print)
      return true;  // what this installer patched before, or its original
  }
  if (!fingerprint_file(exe_file, print))
    return false;
  // Without its time the uninstall could give back its bytes only.
  std::int64_t time_ns = 0;
  if (!file_time(exe_file, time_ns))
    return false;
  std::vector<std::string> fields = {"x", fingerprint_text(print),
                                     std::to_string(time_ns)};
  for (const auto& [offset, value] : original_bytes)
    fields.push_back(hex(offset) + "=" +
                     hex(static_cast<unsigned char>(value)));
  note(fields);
  return commit();
}

// The temporary file as the record names it: a Windows path relative to the
// game's folder.
static std::string temp_name(const fs::path& temp) {
  std::string name = temp.lexically_normal().string();
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// A temporary file beside a ddraw.ini that is a link out of the game
// folder is no place the record may name: the uninstall acts on nothing
// outside the game folder, whatever the record says.
bool record_temp_begun(const fs::path& temp) {
  if (recorder.opened != RecordOpen::opened)
    return commit();
  if (is_local_path(temp_name(temp)))
    note({"t", temp_name(temp)});
  return commit();
}

void record_temp_gone(const fs::path& temp) {
  if (is_local_path(temp_name(temp)))
    note({"T", temp_name(temp)});
  commit(false);
}

bool holds_installers_temp(const TempRecord& temp, const fs::path& file) {
  Contents now = contents_of(file);
  // Made empty before it was written: empty, or whole.
  return now.file && (now.print == fingerprint_bytes("") ||
                      (temp.has_print && now.print == temp.print));
}

// The record's line of the temporary file `temp`, when it has one.
static bool recorded_temp(const fs::path& temp, TempRecord& made) {
  std::string name = temp_name(temp);
  for (const TempRecord& each : read_temp_records()) {
    if (path_key(each.path) == path_key(name)) {
      made = each;
      return true;
    }
  }
  return false;
}

// Only what the installer wrote there is stale: a file of that name the
// player made since is not.
static bool holds_stale_temp(
    const TempRecord& made,
    const fs::path& temp,
    const std::function<bool(const fs::path&)>& rewritten) {
  return entry_kind(temp) == EntryKind::file &&
         (holds_installers_temp(made, temp) || rewritten(temp));
}

bool is_stale_temp(const fs::path& temp,
                   const std::function<bool(const fs::path&)>& rewritten) {
  TempRecord made;
  return recorded_temp(temp, made) && holds_stale_temp(made, temp, rewritten);
}

bool remove_stale_temp(const fs::path& temp,
                       const std::function<bool(const fs::path&)>& rewritten) {
  TempRecord made;
  if (!recorded_temp(temp, made))
    return true;
  if (entry_kind(temp) == EntryKind::absent) {
    record_temp_gone(temp);
    return true;
  }
  if (!holds_stale_temp(made, temp, rewritten) || !remove_file(temp))
    return false;
  record_temp_gone(temp);
  return true;
}
