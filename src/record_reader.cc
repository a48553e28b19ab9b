#include "record_reader.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <memory>

#include "file_look.h"
#include "file_read.h"
#include "paths.h"
#include "record_format.h"

namespace fs = std::filesystem;

using Fields = std::vector<std::string>;

static bool read_print(std::string_view text,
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
static bool read_entry(Fields& fields, int version, RecordEntry& entry) {
  entry = RecordEntry{};
  const std::string& kind = fields[0];
  size_t count = fields.size();
  if (kind == "version") {
    entry.kind = LineKind::version;
    entry.text = count == 2 ? std::string_view(fields[1]) : std::string_view();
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
    entry.text = count == 2 ? std::string_view(fields[1]) : std::string_view();
    return count == 2;
  }
  if (kind == "f" || kind == "t" || kind == "T") {
    entry.kind = kind == "f"   ? LineKind::folder
                 : kind == "t" ? LineKind::temp_begun
                               : LineKind::temp_gone;
    if (count != 2)
      return false;
    // Earlier installers named a temporary file beside a linked ddraw.ini
    // as the system spells paths.
    if (entry.kind != LineKind::folder)
      std::replace(fields[1].begin(), fields[1].end(), '/', '\\');
    entry.path = fields[1];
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
static const std::string_view* outside_name(const RecordEntry& entry) {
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

static constexpr std::uint32_t kNoEntry = UINT32_MAX;

// A sound line as the record keeps it in memory, in a few dozen bytes: its
// texts (path, run, text, source, one after another) in the record's text
// store, and what else it says.
struct StoredEntry {
  const char* texts = nullptr;
  std::uint32_t sizes[4] = {};
  std::uint64_t print = 0;
  std::uint64_t new_print = 0;
  // The next write or done line of the same file.
  std::uint32_t next_of_path = kNoEntry;
  // An exe line's time and bytes, in LoadedRecord::exe_lines.
  std::uint32_t exe_line = kNoEntry;
  std::uint8_t kind = 0;
  std::uint8_t before = 0;
  std::uint8_t version = 1;
  bool has_print = false;
  bool has_new_print = false;
};

struct ExeLine {
  bool has_time = false;
  std::int64_t time_ns = 0;
  ByteEdits bytes;
};

// The texts of the lines, in blocks that never move: a new line never
// copies the lines before it.
class TextStore {
 public:
  const char* add(std::string_view a,
                  std::string_view b,
                  std::string_view c,
                  std::string_view d) {
    std::size_t size = a.size() + b.size() + c.size() + d.size();
    if (size > room_) {
      std::size_t block = std::max(size, kBlock);
      blocks_.emplace_back(new char[block]);
      next_ = blocks_.back().get();
      room_ = block;
    }
    char* start = next_;
    for (std::string_view text : {a, b, c, d}) {
      std::copy(text.begin(), text.end(), next_);
      next_ += text.size();
    }
    room_ -= size;
    return start;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{64} << 10;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t room_ = 0;
};

// Where to find the write and done lines of each file without a scan of
// the whole record: an open-addressed table by a hash of the path's
// path_key(), of the first and the last of them (the others are chained
// through next_of_path).
struct PathSlot {
  std::uint32_t first = kNoEntry;
  std::uint32_t last = kNoEntry;
  std::uint32_t hash = 0;
};

// The record as this process read it, and as it appended to it since.
struct LoadedRecord {
  bool loaded = false;
  RecordScan scan;
  std::deque<StoredEntry> entries;
  std::vector<ExeLine> exe_lines;
  TextStore texts;
  std::vector<PathSlot> paths;
  std::size_t paths_used = 0;
  // A line that failed its fingerprint: the whole line after it must say
  // that its write failed, or it is damage.
  bool unsound_before = false;
  // The last line so far, not yet ended by its line break.
  std::string tail;
  std::size_t line_number = 0;
  Fields fields;
};

// Never destroyed: freeing every entry at exit would only cost time.
static LoadedRecord& record = *new LoadedRecord;

// Back to nothing read.
static void reset_record() {
  LoadedRecord none;
  std::swap(record, none);
}

static std::string_view path_of(const StoredEntry& stored) {
  return {stored.texts, stored.sizes[0]};
}

static RecordEntry entry_of(const StoredEntry& stored) {
  RecordEntry entry;
  entry.kind = static_cast<LineKind>(stored.kind);
  const char* at = stored.texts;
  std::string_view* texts[] = {&entry.path, &entry.run, &entry.text,
                               &entry.source};
  for (std::size_t i = 0; i < 4; ++i) {
    *texts[i] = std::string_view(at, stored.sizes[i]);
    at += stored.sizes[i];
  }
  entry.before = static_cast<Before>(stored.before);
  entry.has_print = stored.has_print;
  entry.print = stored.print;
  entry.has_new_print = stored.has_new_print;
  entry.new_print = stored.new_print;
  if (stored.exe_line != kNoEntry) {
    const ExeLine& exe = record.exe_lines[stored.exe_line];
    entry.has_time = exe.has_time;
    entry.time_ns = exe.time_ns;
    entry.bytes = exe.bytes;
  }
  entry.version = stored.version;
  return entry;
}

static std::uint32_t hash_of_key(const std::string& key) {
  return static_cast<std::uint32_t>(std::hash<std::string>()(key));
}

// The slot of the file whose path has `key` (hashed to `hash`), or the
// free slot where it goes.
static PathSlot& path_slot(const std::string& key, std::uint32_t hash) {
  std::size_t mask = record.paths.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    PathSlot& slot = record.paths[i];
    if (slot.first == kNoEntry ||
        (slot.hash == hash &&
         path_key(path_of(record.entries[slot.first])) == key))
      return slot;
  }
}

// Makes room in the table of paths for one more file.
static void grow_paths() {
  if (2 * (record.paths_used + 1) <= record.paths.size())
    return;
  std::vector<PathSlot> old(std::max<std::size_t>(64, 2 * record.paths.size()));
  old.swap(record.paths);
  std::size_t mask = record.paths.size() - 1;
  for (const PathSlot& slot : old) {
    if (slot.first == kNoEntry)
      continue;
    std::size_t i = slot.hash & mask;
    while (record.paths[i].first != kNoEntry)
      i = (i + 1) & mask;
    record.paths[i] = slot;
  }
}

// Keeps `entry` (whose texts are about to go) as the record's next line.
static void store_entry(const RecordEntry& entry) {
  auto index = static_cast<std::uint32_t>(record.entries.size());
  StoredEntry& stored = record.entries.emplace_back();
  stored.kind = static_cast<std::uint8_t>(entry.kind);
  stored.before = static_cast<std::uint8_t>(entry.before);
  stored.version = static_cast<std::uint8_t>(entry.version);
  stored.has_print = entry.has_print;
  stored.print = entry.print;
  stored.has_new_print = entry.has_new_print;
  stored.new_print = entry.new_print;
  stored.sizes[0] = static_cast<std::uint32_t>(entry.path.size());
  stored.sizes[1] = static_cast<std::uint32_t>(entry.run.size());
  stored.sizes[2] = static_cast<std::uint32_t>(entry.text.size());
  stored.sizes[3] = static_cast<std::uint32_t>(entry.source.size());
  if (entry.kind == LineKind::exe) {
    stored.exe_line = static_cast<std::uint32_t>(record.exe_lines.size());
    record.exe_lines.push_back(
        ExeLine{entry.has_time, entry.time_ns, entry.bytes});
  }
  if (entry.kind != LineKind::write && entry.kind != LineKind::done) {
    stored.texts =
        record.texts.add(entry.path, entry.run, entry.text, entry.source);
    return;
  }
  std::string key = path_key(entry.path);
  std::uint32_t hash = hash_of_key(key);
  grow_paths();
  PathSlot& slot = path_slot(key, hash);
  if (slot.first == kNoEntry) {
    slot = PathSlot{index, index, hash};
    ++record.paths_used;
  } else {
    StoredEntry& last = record.entries[slot.last];
    // A done line after the write of the same spelling keeps no second
    // copy of the path: the path comes first in both.
    if (entry.kind == LineKind::done && path_of(last) == entry.path)
      stored.texts = last.texts;
    last.next_of_path = index;
    slot.last = index;
  }
  if (stored.texts == nullptr)
    stored.texts =
        record.texts.add(entry.path, entry.run, entry.text, entry.source);
}

// One whole line of the record.
static void take_line(std::string_view line) {
  RecordScan& scan = record.scan;
  ++record.line_number;
  scan.size += line.size() + 1;
  if (scan.unknown_version)
    return;
  if (!parse_record_line(line, record.fields)) {
    // Damage unless a "torn" line follows (a write that failed); the first
    // format wrote none, so there any such line is damage, as is one
    // before the first line that tells the version.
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
  if (const std::string_view* outside = outside_name(entry)) {
    if (scan.refused_line == 0) {
      scan.refused_line = record.line_number;
      scan.refused_name = *outside;
    }
    return;
  }
  store_entry(entry);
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
  reset_record();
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
  for (const StoredEntry& stored : record.entries)
    each(entry_of(stored));
  return record_scan();
}

RecordScan record_scan() {
  load_record();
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
  reset_record();
}

std::uint64_t record_size() {
  return record.scan.size + record.tail.size();
}

bool read_last_run(RunRecord& run) {
  bool found = false;
  read_record([&](const RecordEntry& entry) {
    if (entry.kind == LineKind::run) {
      run = RunRecord{std::string(entry.run), std::string(entry.text), "",
                      entry.version >= 2};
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

// Folds a write or done line into what is known of its file.
static void fold_file_entry(FileRecord& file, const RecordEntry& entry) {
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
}

RecordScan read_file_records(
    std::unordered_map<std::string, FileRecord>& files) {
  return read_record([&](const RecordEntry& entry) {
    if (entry.kind == LineKind::write || entry.kind == LineKind::done)
      fold_file_entry(files[path_key(entry.path)], entry);
  });
}

bool read_file_record(std::string_view path, FileRecord& file) {
  load_record();
  if (record.paths.empty())
    return false;
  std::string key = path_key(path);
  const PathSlot& slot = path_slot(key, hash_of_key(key));
  for (std::uint32_t i = slot.first; i != kNoEntry;
       i = record.entries[i].next_of_path)
    fold_file_entry(file, entry_of(record.entries[i]));
  return slot.first != kNoEntry;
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
    auto named = [&](std::string_view path) {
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
        made.push_back(TempRecord{std::string(entry.path)});
      else
        *found = TempRecord{std::string(entry.path)};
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
      folders.emplace_back(entry.path);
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
  if (!record.unfinished || !now.file)
    return false;
  // What a power cut leaves of a file it was writing, most often: nothing
  // at all, whatever the source was, and whether or not it is still there.
  if (now.print == fingerprint_bytes(""))
    return true;
  if (!record.writing_known || record.source.empty())
    return false;
  fs::path source = game_path(record.source);
  std::uint64_t print = 0;
  return fingerprint_file(source, print) && print == record.writing &&
         is_beginning_of(file, source);
}
