#include "record_reader.h"

#include <algorithm>
#include <charconv>

#include "file_ops.h"
#include "paths.h"
#include "record_format.h"

namespace fs = std::filesystem;

using Fields = std::vector<std::string>;

static bool read_print(const std::string& text,
                       bool& has_print,
                       std::uint64_t& print) {
  has_print = parse_print(text, print);
  return has_print || text == "-";
}

// A whole field of hexadecimal digits, or of decimal ones.
template <typename Number>
static bool read_number(std::string_view text, Number& value, int base = 10) {
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, value, base);
  return error == std::errc() && at == end;
}

// "offset=value" fields of an exe line, from `first` on.
static bool read_edits(const Fields& fields, size_t first, ByteEdits& bytes) {
  for (size_t i = first; i < fields.size(); ++i) {
    std::string_view field = fields[i];
    size_t equals = field.find('=');
    std::uint64_t offset = 0;
    unsigned value = 0;
    if (equals == std::string_view::npos ||
        !read_number(field.substr(0, equals), offset, 16) ||
        !read_number(field.substr(equals + 1), value, 16) || value > 0xff ||
        (!bytes.empty() && offset <= bytes.back().first))
      return false;
    bytes.emplace_back(offset, static_cast<char>(value));
  }
  return true;
}

// A run's number, which names its folder in TOLMBack.
static bool is_run_number(std::string_view text) {
  unsigned long number = 0;
  return text.size() <= 9 && read_number(text, number);
}

// A "w" line of `version` (record_format.h tells its fields).
static bool read_write(const Fields& fields, int version, RecordEntry& entry) {
  if (fields.size() < 3)
    return false;
  entry.path = fields[1];
  const std::string& how = fields[2];
  size_t rest = 3;
  if (how == "new" || how == "kept") {
    entry.before = how == "new" ? Before::absent : Before::kept;
  } else if (how == "saved" || how == "link") {
    if (fields.size() < 5)
      return false;
    entry.run = fields[3];
    if (how == "saved") {
      entry.before = Before::saved;
      if (!parse_print(fields[4], entry.print))
        return false;
      entry.has_print = true;
    } else {
      if (version < 2)
        return false;
      entry.before = Before::link;
      entry.text = fields[4];
    }
    rest = 5;
  } else {
    return false;
  }
  if (version < 2)
    return fields.size() == rest;
  if (fields.size() != rest + 2 ||
      !read_print(fields[rest], entry.has_new_print, entry.new_print))
    return false;
  entry.source = fields[rest + 1];
  return true;
}

// Turns the fields of a sound line of `version` into `entry`; false when no
// line of that version says that.
static bool read_entry(const Fields& fields, int version, RecordEntry& entry) {
  entry = RecordEntry{};
  const std::string& kind = fields[0];
  size_t count = fields.size();
  if (kind == "version") {
    entry.kind = LineKind::version;
    entry.text = count == 2 ? fields[1] : "";
    return count == 2;
  }
  if (kind == "run") {
    entry.kind = LineKind::run;
    if (count != (version < 2 ? 2u : 3u) || !is_run_number(fields[1]))
      return false;
    entry.run = fields[1];
    if (count == 3)
      entry.text = fields[2];
    return true;
  }
  if (kind == "w") {
    entry.kind = LineKind::write;
    return read_write(fields, version, entry);
  }
  if (kind == "d") {
    entry.kind = LineKind::done;
    if (count != 3)
      return false;
    entry.path = fields[1];
    return read_print(fields[2], entry.has_print, entry.print);
  }
  if (kind == "n") {
    entry.kind = LineKind::not_run;
    entry.text = count == 2 ? fields[1] : "";
    return count == 2;
  }
  if (kind == "f" || kind == "t" || kind == "T") {
    entry.kind = kind == "f"   ? LineKind::folder
                 : kind == "t" ? LineKind::temp_begun
                               : LineKind::temp_gone;
    if (count != 2)
      return false;
    entry.path = fields[1];
    // Earlier installers named a temporary file beside a linked ddraw.ini
    // as the system spells paths.
    if (entry.kind != LineKind::folder)
      std::replace(entry.path.begin(), entry.path.end(), '/', '\\');
    return true;
  }
  if (kind == "x") {
    entry.kind = LineKind::exe;
    size_t first_edit = version < 2 ? 2 : 3;
    if (count < first_edit || !parse_print(fields[1], entry.print))
      return false;
    entry.has_print = true;
    if (version >= 2) {
      entry.has_time = read_number(std::string_view(fields[2]), entry.time_ns);
      if (!entry.has_time && fields[2] != "-")
        return false;
    }
    return read_edits(fields, first_edit, entry.bytes);
  }
  if (kind == "b" || kind == "b-") {
    entry.kind =
        kind == "b" ? LineKind::backup_begun : LineKind::backup_not_made;
    return count == 1;
  }
  if (kind == "B") {
    entry.kind = LineKind::backup_made;
    entry.has_print = count == 2 && parse_print(fields[1], entry.print);
    return entry.has_print;
  }
  if (version >= 2 && kind == "a") {
    entry.kind = LineKind::answers;
    if (count != 2)
      return false;
    entry.text = fields[1];
    return true;
  }
  if (version >= 2 && kind == "torn") {
    entry.kind = LineKind::torn;
    return count == 1;
  }
  return false;
}

// The name of the place a sound line acts on, when that place is not below
// the game folder: such a line is damage, whoever wrote it.
static const std::string* outside_name(const RecordEntry& entry) {
  switch (entry.kind) {
    case LineKind::write:
      if (!entry.source.empty() && !is_local_path(entry.source))
        return &entry.source;
      // The run names the folder in TOLMBack its original is saved in.
      if ((entry.before == Before::saved || entry.before == Before::link) &&
          !is_run_number(entry.run))
        return &entry.run;
      [[fallthrough]];
    case LineKind::done:
    case LineKind::folder:
    case LineKind::temp_begun:
    case LineKind::temp_gone:
      return is_local_path(entry.path) ? nullptr : &entry.path;
    default:
      return nullptr;
  }
}

// The record as this process read it, and as it appended to it since.
struct LoadedRecord {
  bool loaded = false;
  RecordScan scan;
  std::vector<RecordEntry> entries;
  // A line of version 2 or later that failed its fingerprint: whole lines
  // after it must say that its write failed, or it is damage.
  bool unsound_before = false;
  // The last line so far, not yet ended by its line break.
  std::string tail;
  std::size_t line_number = 0;
  Fields fields;
};

static LoadedRecord record;

// One whole line of the record.
static void take_line(std::string_view line) {
  RecordScan& scan = record.scan;
  ++record.line_number;
  scan.size += line.size() + 1;
  if (scan.unknown_version)
    return;
  if (!parse_record_line(line, record.fields)) {
    if (scan.version >= 2)
      record.unsound_before = true;
    return;
  }
  RecordEntry entry;
  if (!read_entry(record.fields, scan.version, entry)) {
    ++scan.damaged_lines;
    record.unsound_before = false;
    return;
  }
  if (record.unsound_before && entry.kind != LineKind::torn &&
      entry.kind != LineKind::version)
    ++scan.damaged_lines;
  record.unsound_before = false;
  ++scan.valid_lines;
  if (entry.kind == LineKind::version) {
    int version = 0;
    if (!read_number(std::string_view(entry.text), version) || version < 1 ||
        version > kRecordVersion) {
      scan.unknown_version = true;
      return;
    }
    scan.version = version;
    return;
  }
  entry.version = scan.version;
  if (const std::string* outside = outside_name(entry)) {
    if (scan.refused_line == 0) {
      scan.refused_line = record.line_number;
      scan.refused_name = *outside;
    }
    return;
  }
  record.entries.push_back(std::move(entry));
}

// Takes the whole lines of `text`; a last line without its line break waits
// for the rest.
static void take_text(std::string_view text) {
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      break;
    if (record.tail.empty()) {
      take_line(text.substr(start, end - start));
    } else {
      record.tail.append(text.substr(start, end - start));
      take_line(record.tail);
      record.tail.clear();
    }
    start = end + 1;
  }
  record.tail.append(text.substr(start));
}

static void load_record() {
  if (record.loaded)
    return;
  record = LoadedRecord{};
  record.loaded = true;
  fs::path file = undo_path("record");
  switch (entry_kind(file)) {
    case EntryKind::absent:
      return;
    case EntryKind::file:
      break;
    case EntryKind::unknown:
      record.scan.exists = true;
      record.scan.unreadable = true;
      return;
    default:
      record.scan.exists = true;
      record.scan.not_a_file = true;
      return;
  }
  record.scan.exists = true;
  std::string bytes;
  if (!read_whole_file(file, bytes)) {
    // Gone meanwhile, a link swapped in, or a read error: nothing it says
    // is known.
    record.scan.unreadable = true;
    return;
  }
  take_text(bytes);
}

RecordScan read_record(const std::function<void(const RecordEntry&)>& each) {
  load_record();
  for (const RecordEntry& entry : record.entries)
    each(entry);
  RecordScan scan = record.scan;
  scan.size += record.tail.size();
  scan.ends_torn = !record.tail.empty();
  // A last line that failed its fingerprint, with nothing after it.
  if (record.unsound_before)
    ++scan.damaged_lines;
  return scan;
}

void record_appended(std::string_view text, bool whole) {
  if (!record.loaded)
    return;
  if (!whole) {
    record.loaded = false;
    return;
  }
  record.scan.exists = true;
  take_text(text);
}

void forget_record() {
  record = LoadedRecord{};
}

std::uint64_t record_size() {
  return record.scan.size + record.tail.size();
}

bool read_last_run(RunRecord& run) {
  bool found = false;
  read_record([&](const RecordEntry& entry) {
    if (entry.kind == LineKind::run) {
      run = RunRecord{entry.run, entry.text, "", entry.version >= 2};
      found = true;
    } else if (entry.kind == LineKind::answers && found) {
      run.answers = entry.text;
    }
  });
  return found;
}

static void fold_write(FileRecord& file, const RecordEntry& entry) {
  file.unfinished = true;
  file.named = true;
  if (entry.before == Before::kept) {
    // What was there before is what an earlier line says; without one that
    // is sound, nobody knows.
    if (!file.known)
      return;
  } else {
    file.known = true;
    file.before = entry.before;
    file.before_print = entry.print;
    file.before_run = entry.run;
    file.before_path = entry.path;
    file.before_link = entry.text;
    // What an earlier run left there is not this write's.
    file.done_known = false;
  }
  file.writing_known = entry.has_new_print;
  file.writing = entry.new_print;
  file.source = entry.source;
}

// Whether `path` begins with `below` as their path_key()s compare: told
// without a key where both are ASCII, as the record's folders are (every
// key folds ASCII letters alike, and nothing else).
static bool begins_with_key(std::string_view path,
                            std::string_view below,
                            const std::string& below_key) {
  std::string_view head = path.substr(0, below.size());
  auto folded = [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
  };
  for (size_t i = 0; i < head.size(); ++i) {
    auto a = static_cast<unsigned char>(head[i]);
    auto b = static_cast<unsigned char>(below[i]);
    if (a >= 0x80 || b >= 0x80)
      return path_key(head) == below_key;
    if (folded(a) != folded(b))
      return false;
  }
  return head.size() == below.size();
}

RecordScan read_file_records(std::unordered_map<std::string, FileRecord>& files,
                             std::string_view below,
                             const std::unordered_set<std::string>* wanted) {
  std::string below_key = path_key(below);
  return read_record([&](const RecordEntry& entry) {
    if ((entry.kind != LineKind::write && entry.kind != LineKind::done) ||
        entry.path.size() < below.size())
      return;
    std::string_view path = entry.path;
    if (!below.empty() && !begins_with_key(path, below, below_key))
      return;
    std::string key = path_key(path.substr(below.size()));
    if (wanted != nullptr && wanted->count(key) == 0)
      return;
    auto found = files.try_emplace(std::move(key)).first;
    FileRecord& file = found->second;
    // Spelled as the last write found it, which is where its file is now.
    if (file.path.empty() || entry.kind == LineKind::write)
      file.path = entry.path;
    if (entry.kind == LineKind::write) {
      fold_write(file, entry);
    } else {
      file.named = true;
      file.unfinished = false;
      file.done_known = true;
      file.done_absent = !entry.has_print;
      file.done = entry.print;
    }
  });
}

ExeRecord read_exe_record() {
  ExeRecord exe;
  read_record([&](const RecordEntry& entry) {
    if (entry.kind != LineKind::exe)
      return;
    exe.known = true;
    exe.print = entry.print;
    exe.has_time = entry.has_time;
    exe.time_ns = entry.time_ns;
    exe.bytes = entry.bytes;
  });
  return exe;
}

BackupRecord read_backup_record() {
  BackupRecord backup;
  read_record([&](const RecordEntry& entry) {
    if (entry.kind == LineKind::backup_begun) {
      backup.begun = true;
      backup.finished = false;
    } else if (entry.kind == LineKind::backup_made) {
      backup.finished = true;
      backup.print = entry.print;
    } else if (entry.kind == LineKind::backup_not_made) {
      backup = BackupRecord{};
    }
  });
  return backup;
}

std::vector<TempRecord> read_temp_records() {
  std::vector<TempRecord> made;
  // The temporary file of the rewrite of ddraw.ini noted next, if any.
  std::string awaiting;
  read_record([&](const RecordEntry& entry) {
    auto named = [&](const std::string& path) {
      return std::find_if(made.begin(), made.end(),
                          [&](const auto& temp) { return temp.path == path; });
    };
    if (entry.kind == LineKind::write && !awaiting.empty() &&
        path_key(entry.path) == path_key("ddraw.ini")) {
      if (auto found = named(awaiting); found != made.end()) {
        found->has_print = entry.has_new_print;
        found->print = entry.new_print;
      }
      awaiting.clear();
    }
    if (entry.kind != LineKind::temp_begun && entry.kind != LineKind::temp_gone)
      return;
    awaiting.clear();
    auto found = named(entry.path);
    if (entry.kind == LineKind::temp_begun) {
      if (found == made.end())
        made.push_back(TempRecord{entry.path});
      else
        *found = TempRecord{entry.path};
      awaiting = entry.path;
    } else if (found != made.end()) {
      made.erase(found);
    }
  });
  return made;
}

std::vector<std::string> read_folder_records() {
  std::vector<std::string> folders;
  read_record([&](const RecordEntry& entry) {
    if (entry.kind == LineKind::folder &&
        std::find(folders.begin(), folders.end(), entry.path) == folders.end())
      folders.push_back(entry.path);
  });
  return folders;
}

fs::path saved_original_of(const FileRecord& record) {
  return saved_original_path(record.before_run, record.before_path.empty()
                                                    ? record.path
                                                    : record.before_path);
}

bool holds_installers(const FileRecord& record, const Contents& now) {
  if (now.file)
    return (record.writing_known && now.print == record.writing) ||
           (record.done_known && !record.done_absent &&
            now.print == record.done);
  return now.absent && record.done_known && record.done_absent;
}

bool holds_original(const FileRecord& record, const Contents& now) {
  switch (record.before) {
    case Before::saved:
      return now.file && now.print == record.before_print;
    case Before::link:
      return now.link && now.link_text == record.before_link;
    default:
      return now.absent;
  }
}

bool is_cut_write(const FileRecord& record,
                  const Contents& now,
                  const std::filesystem::path& file) {
  if (!record.unfinished || !now.file || !record.writing_known ||
      record.source.empty())
    return false;
  fs::path source = game_path(record.source);
  std::uint64_t print = 0;
  return fingerprint_file(source, print) && print == record.writing &&
         is_beginning_of(file, source);
}
