#include "undo_record.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <unordered_map>

#include "commands.h"
#include "file_ops.h"
#include "game_lock.h"
#include "paths.h"

namespace fs = std::filesystem;

// Each line: the fingerprint of its fields, a blank, the fields separated
// by tabs. A field's tab, line break, carriage return and percent sign are
// written as %09, %0A, %0D and %25.
static constexpr std::size_t kLineCheckSize = 16;

// The state of this process's record.
struct Recorder {
  RecordOpen opened = RecordOpen::not_yet;
  // This run's number, the folder its saved originals go to.
  std::string run;
  // Lines not yet on the disk.
  std::string pending;
  // Originals saved since the last commit, to be put on the disk with it.
  std::vector<fs::path> saved;
  bool run_line_written = false;
  // The record's last line was torn: the next line starts on a line of its
  // own.
  bool starts_torn = false;
  bool made_folder = false;
  // What the command layer told of the files the running line copied.
  std::unordered_map<std::string, std::uint64_t> copied;
};

static Recorder recorder;

static fs::path undo_path(std::string_view below) {
  return game_path(std::string(kUndoFolder) + "\\" + std::string(below));
}

fs::path saved_original_path(const std::string& run, const std::string& path) {
  return undo_path(run + "\\" + path);
}

static std::string escape_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (char c : field) {
    switch (c) {
      case '\t':
        out += "%09";
        break;
      case '\n':
        out += "%0A";
        break;
      case '\r':
        out += "%0D";
        break;
      case '%':
        out += "%25";
        break;
      default:
        out += c;
    }
  }
  return out;
}

static std::string unescape_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '%' && i + 2 < field.size()) {
      std::string_view code = field.substr(i + 1, 2);
      if (code == "09")
        out += '\t';
      else if (code == "0A")
        out += '\n';
      else if (code == "0D")
        out += '\r';
      else if (code == "25")
        out += '%';
      else {
        out += field[i];
        continue;
      }
      i += 2;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::string record_line(const std::vector<std::string>& fields) {
  std::string body;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0)
      body += '\t';
    body += escape_field(fields[i]);
  }
  return fingerprint_text(fingerprint_bytes(body)) + " " + body + "\n";
}

bool parse_record_line(std::string_view line,
                       std::vector<std::string>& fields) {
  fields.clear();
  if (line.size() <= kLineCheckSize || line[kLineCheckSize] != ' ')
    return false;
  std::string_view body = line.substr(kLineCheckSize + 1);
  if (line.substr(0, kLineCheckSize) !=
      fingerprint_text(fingerprint_bytes(body)))
    return false;
  size_t start = 0;
  for (;;) {
    size_t tab = body.find('\t', start);
    fields.push_back(unescape_field(body.substr(start, tab - start)));
    if (tab == std::string_view::npos)
      break;
    start = tab + 1;
  }
  return true;
}

bool read_undo_record(
    const std::function<void(const std::vector<std::string>&)>& each) {
  std::ifstream in(undo_path("record"), std::ios::binary);
  if (!in.is_open())
    return false;
  std::string line;
  std::vector<std::string> fields;
  while (std::getline(in, line)) {
    // A last line without its line break was torn.
    if (in.eof())
      break;
    if (parse_record_line(line, fields))
      each(fields);
  }
  return true;
}

// Puts the pending lines on the disk, after the originals they name. False
// when that failed; the lines are then dropped, as if never said.
static bool commit() {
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
  if (!recorder.run_line_written)
    text += record_line({"run", recorder.run});
  text += recorder.pending;
  recorder.pending.clear();
  bool saved_synced = sync_files(recorder.saved);
  recorder.saved.clear();
  if (!saved_synced)
    return false;
  fs::path file = undo_path("record");
  std::error_code ec;
  bool is_new = !fs::exists(file, ec);
  {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out.is_open())
      return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (out.fail())
      return false;
  }
  if (!sync_file(file))
    return false;
  if (is_new && !sync_folder(undo_path("")))
    return false;
  if (recorder.made_folder) {
    // The folder's own entry in the game's folder.
    if (!sync_folder(game_path("")))
      return false;
    recorder.made_folder = false;
  }
  recorder.starts_torn = false;
  recorder.run_line_written = true;
  return true;
}

static void note(const std::vector<std::string>& fields) {
  recorder.pending += record_line(fields);
}

bool remove_tree(const fs::path& top) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(top, ec);
  if (!fs::exists(status))
    return true;
  if (!fs::is_directory(status))
    return remove_file(top);
  bool removed = true;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(top, ec), end; !ec && it != end;
       it.increment(ec))
    entries.push_back(it->path());
  for (const fs::path& entry : entries)
    removed = remove_tree(entry) && removed;
  return fs::remove(top, ec) && removed;
}

// Removes what this run left in TOLMBack when it recorded nothing: its
// folder of originals (saved for a line that then did not run) and, when
// the record holds nothing at all, the record, the lock and the folder.
static void close_undo_record() {
  if (recorder.opened != RecordOpen::opened)
    return;
  if (recorder.run_line_written) {
    release_game_lock();
    return;
  }
  remove_tree(undo_path(recorder.run));
  bool holds_lines = false;
  read_undo_record(
      [&](const std::vector<std::string>&) { holds_lines = true; });
  release_game_lock();
  if (holds_lines)
    return;
  remove_file(undo_path("record"));
  remove_file(undo_path("lock"));
  std::error_code ec;
  fs::remove(game_path(std::string(kUndoFolder)), ec);
}

RecordOpen undo_record_state() {
  return recorder.opened;
}

std::string recorded_run() {
  return recorder.opened == RecordOpen::opened && recorder.run_line_written
             ? recorder.run
             : std::string();
}

bool record_run_note(const std::vector<std::string>& fields) {
  if (recorded_run().empty())
    return false;
  note(fields);
  return commit();
}

RecordOpen open_undo_record() {
  if (recorder.opened != RecordOpen::not_yet)
    return recorder.opened;
  fs::path folder = game_path(std::string(kUndoFolder));
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder, ec))) {
    if (!fs::create_directory(folder, ec))
      return recorder.opened = RecordOpen::failed;
    recorder.made_folder = true;
  }
  if (!fs::is_directory(folder, ec))
    return recorder.opened = RecordOpen::failed;
  switch (take_game_lock(undo_path("lock"))) {
    case LockResult::taken:
      break;
    case LockResult::busy:
      return recorder.opened = RecordOpen::busy;
    case LockResult::failed:
      if (recorder.made_folder)
        fs::remove(folder, ec);
      return recorder.opened = RecordOpen::failed;
  }
  long last_run = 0;
  read_undo_record([&](const std::vector<std::string>& fields) {
    if (fields.size() == 2 && fields[0] == "run")
      last_run = std::max(last_run, std::atol(fields[1].c_str()));
  });
  recorder.run = std::to_string(last_run + 1);
  {
    std::ifstream in(undo_path("record"), std::ios::binary | std::ios::ate);
    if (in.is_open() && in.tellg() > 0) {
      in.seekg(-1, std::ios::end);
      recorder.starts_torn = in.get() != '\n';
    }
  }
  recorder.opened = RecordOpen::opened;
  std::atexit(close_undo_record);
  return recorder.opened;
}

static bool parse_print(const std::string& text, std::uint64_t& print) {
  if (text.size() != 16)
    return false;
  print = std::strtoull(text.c_str(), nullptr, 16);
  return true;
}

void read_file_records(std::unordered_map<std::string, FileRecord>& files,
                       bool every_file,
                       std::string_view below) {
  read_undo_record([&](const std::vector<std::string>& fields) {
    if (fields.size() < 3 || (fields[0] != "w" && fields[0] != "d") ||
        fields[1].compare(0, below.size(), below) != 0)
      return;
    std::string key = fields[1].substr(below.size());
    auto found = files.find(key);
    if (found == files.end()) {
      if (!every_file)
        return;
      found = files.try_emplace(std::move(key)).first;
    }
    FileRecord& file = found->second;
    if (fields[0] == "w") {
      file.known = true;
      file.unfinished = true;
      if (fields[2] == "new") {
        file.before_absent = true;
      } else if (fields[2] == "saved" && fields.size() == 5) {
        file.before_absent = !parse_print(fields[4], file.before);
        file.before_run = fields[3];
      }
    } else if (fields[0] == "d") {
      file.unfinished = false;
      file.ours_absent = !parse_print(fields[2], file.ours);
    }
  });
}

// Files a command line or the installer is about to write: `names` in
// `destination` (a Windows path, empty for the game's folder itself), the
// folder it stands for.
struct Targets {
  const std::string& destination;
  const fs::path& folder;
  const std::vector<std::string>& names;
  bool may_exist;  // false: none of them can be there yet
  // For one file only: the file its name stands for, spelled otherwise.
  fs::path only_file = {};

  // The Windows path the record names a target by, and the file.
  std::string path(const std::string& name) const {
    return destination.empty() ? name : destination + "\\" + name;
  }
  fs::path file(const std::string& name) const {
    return only_file.empty() ? folder / name_path(name) : only_file;
  }
};

// Saves the originals of the targets as needed and notes them, on the disk.
// `replaced_whole`: the writer puts new files in the place of the old ones.
// Held in memory meanwhile: the names, not their paths.
static bool prepare_writes(const Targets& targets, bool replaced_whole) {
  if (recorder.opened != RecordOpen::opened)
    return commit();
  std::unordered_map<std::string, FileRecord> files;
  files.reserve(targets.names.size());
  for (const std::string& name : targets.names)
    files.try_emplace(name);
  read_file_records(
      files, false,
      targets.destination.empty() ? std::string() : targets.destination + "\\");
  for (const std::string& name : targets.names) {
    const FileRecord& file = files[name];
    std::string path = targets.path(name);
    fs::path target = targets.file(name);
    Contents now;
    now.absent = true;
    if (targets.may_exist || file.known)
      now = contents_of(target);
    if (!now.absent && !now.file)
      continue;  // no file the line could write
    if (file.unfinished) {
      // A copy a killed run cut short may have left its temporary file.
      remove_file(copy_temp_path(target));
    }
    // An uninstall that left other files as they were has moved this
    // one's original back into place: it must be saved again.
    std::error_code ec;
    bool before_kept =
        file.before_absent ||
        fs::is_regular_file(saved_original_path(file.before_run, path), ec);
    if (file.known && before_kept &&
        (file.unfinished || holds(now, file.ours_absent, file.ours) ||
         holds(now, file.before_absent, file.before))) {
      // The record keeps what was there before this installer wrote it.
      note({"w", path, "kept"});
      continue;
    }
    if (now.absent) {
      note({"w", path, "new"});
      continue;
    }
    fs::path saved = saved_original_path(recorder.run, path);
    fs::create_directories(saved.parent_path(), ec);
    if (!(replaced_whole ? keep_as(target, saved, ec)
                         : copy_file_exact(target, saved, ec))) {
      recorder.pending.clear();
      recorder.saved.clear();
      return false;
    }
    recorder.saved.push_back(saved);
    note({"w", path, "saved", recorder.run, fingerprint_text(now.print)});
  }
  return commit();
}

static void note_written(const Targets& targets) {
  for (const std::string& name : targets.names) {
    std::uint64_t print = 0;
    auto told = recorder.copied.find(name);
    bool file = told != recorder.copied.end();
    if (file)
      print = told->second;
    else
      file = fingerprint_file(targets.file(name), print);
    note({"d", targets.path(name), file ? fingerprint_text(print) : "-"});
  }
  recorder.copied.clear();
  commit();
}

void record_copied(const std::string& name, std::uint64_t print) {
  if (recorder.opened == RecordOpen::opened)
    recorder.copied[name] = print;
}

static Targets plan_targets(const CopyPlan& plan) {
  return {plan.destination, plan.destination_folder, plan.names,
          plan.targets_may_exist};
}

bool record_copy_before(const CopyPlan& plan) {
  recorder.copied.clear();
  for (const std::string& folder : plan.new_folders)
    note({"f", folder});
  return prepare_writes(plan_targets(plan), kCopiesReplaceFiles);
}

void record_copy_after(const CopyPlan& plan) {
  note_written(plan_targets(plan));
}

void record_copy_not_run(const CopyPlan& plan, std::string_view line) {
  note({"n", std::string(line)});
  note_written(plan_targets(plan));
}

// A file of the game's folder itself, such as ddraw.ini: named in the
// record as the installer spells it, found as game_path() finds it.
static const std::string kGameFolder;
static const fs::path kNoFolder;

static Targets game_file(const std::vector<std::string>& name) {
  return {kGameFolder, kNoFolder, name, true, game_path(name.front())};
}

bool record_file_before(const std::string& path) {
  std::vector<std::string> name = {path};
  return prepare_writes(game_file(name), true);
}

void record_file_after(const std::string& path) {
  std::vector<std::string> name = {path};
  note_written(game_file(name));
}

BackupRecord read_backup_record() {
  BackupRecord backup;
  read_undo_record([&](const std::vector<std::string>& fields) {
    if (fields[0] == "b") {
      backup.begun = true;
      backup.finished = false;
    } else if (fields[0] == "B" && fields.size() == 2) {
      backup.finished = parse_print(fields[1], backup.print);
    } else if (fields[0] == "b-") {
      backup = BackupRecord{};
    }
  });
  return backup;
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
  commit();
}

void record_backup_not_made() {
  note({"b-"});
  commit();
}

ExeRecord read_exe_record() {
  ExeRecord exe;
  read_undo_record([&](const std::vector<std::string>& fields) {
    if (fields[0] != "x" || fields.size() < 2)
      return;
    ExeRecord found;
    if (!parse_print(fields[1], found.print))
      return;
    for (size_t i = 2; i < fields.size(); ++i) {
      size_t equals = fields[i].find('=');
      if (equals == std::string::npos)
        return;
      found.bytes.emplace_back(
          std::strtoull(fields[i].c_str(), nullptr, 16),
          static_cast<char>(
              std::strtoul(fields[i].c_str() + equals + 1, nullptr, 16)));
    }
    found.known = true;
    exe = found;
  });
  return exe;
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
  fs::path exe_file = game_path("Fallout2.exe");
  ExeRecord exe = read_exe_record();
  std::uint64_t print = 0;
  if (exe.known && fingerprint_file_with(exe_file, exe.bytes, print) &&
      print == exe.print)
    return true;  // what this installer patched before, or its original
  if (!fingerprint_file(exe_file, print))
    return false;
  std::vector<std::string> fields = {"x", fingerprint_text(print)};
  for (const auto& [offset, value] : original_bytes)
    fields.push_back(hex(offset) + "=" +
                     hex(static_cast<unsigned char>(value)));
  note(fields);
  return commit();
}

bool record_temp_begun(const fs::path& temp) {
  if (recorder.opened != RecordOpen::opened)
    return commit();
  note({"t", temp.string()});
  return commit();
}

void record_temp_gone(const fs::path& temp) {
  note({"T", temp.string()});
  commit();
}

std::vector<std::string> read_temp_records() {
  std::vector<std::string> made;
  read_undo_record([&](const std::vector<std::string>& fields) {
    if (fields.size() != 2 || (fields[0] != "t" && fields[0] != "T"))
      return;
    auto found = std::find(made.begin(), made.end(), fields[1]);
    if (fields[0] == "t" && found == made.end())
      made.push_back(fields[1]);
    else if (fields[0] == "T" && found != made.end())
      made.erase(found);
  });
  return made;
}

std::vector<std::string> read_folder_records() {
  std::vector<std::string> folders;
  read_undo_record([&](const std::vector<std::string>& fields) {
    if (fields.size() == 2 && fields[0] == "f" &&
        std::find(folders.begin(), folders.end(), fields[1]) == folders.end())
      folders.push_back(fields[1]);
  });
  return folders;
}

bool remove_stale_temp(const fs::path& temp) {
  std::vector<std::string> made = read_temp_records();
  if (std::find(made.begin(), made.end(), temp.string()) == made.end())
    return true;
  std::error_code ec;
  fs::file_status status = fs::symlink_status(temp, ec);
  if (fs::is_regular_file(status) && !remove_file(temp))
    return false;
  record_temp_gone(temp);
  return true;
}
