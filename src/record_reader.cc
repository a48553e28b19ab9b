#include "record_reader.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "paths.h"
#include "record_format.h"

using Fields = std::vector<std::string>;

static bool read_print(const std::string& text,
                       bool& has_print,
                       std::uint64_t& print) {
  has_print = parse_print(text, print);
  return has_print || text == "-";
}

// "offset=value" fields of an exe line, from `first` on.
static bool read_edits(const Fields& fields, size_t first, ByteEdits& bytes) {
  for (size_t i = first; i < fields.size(); ++i) {
    size_t equals = fields[i].find('=');
    if (equals == std::string::npos)
      return false;
    bytes.emplace_back(std::strtoull(fields[i].c_str(), nullptr, 16),
                       static_cast<char>(std::strtoul(
                           fields[i].c_str() + equals + 1, nullptr, 16)));
  }
  return true;
}

// A write line: "w PATH new|kept" or "w PATH saved RUN PRINT" (version 1);
// "w PATH new|kept NEW SOURCE", "w PATH saved RUN PRINT NEW SOURCE" or
// "w PATH link RUN TARGET NEW SOURCE" (version 2).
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
    if (count != (version < 2 ? 2u : 3u))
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
    return true;
  }
  if (kind == "x") {
    entry.kind = LineKind::exe;
    size_t first_edit = version < 2 ? 2 : 3;
    if (count < first_edit || !parse_print(fields[1], entry.print))
      return false;
    entry.has_print = true;
    if (version >= 2) {
      char* end = nullptr;
      entry.time_ns = std::strtoll(fields[2].c_str(), &end, 10);
      entry.has_time = end != fields[2].c_str() && *end == '\0';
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

RecordScan read_record(const std::function<void(const RecordEntry&)>& each) {
  RecordScan scan;
  std::ifstream in(undo_path("record"), std::ios::binary);
  if (!in.is_open())
    return scan;
  scan.exists = true;
  std::string line;
  Fields fields;
  RecordEntry entry;
  // A line of version 2 or later that failed its fingerprint: whole lines
  // after it must say that its write failed, or it is damage.
  bool unsound_before = false;
  while (std::getline(in, line)) {
    scan.size += line.size();
    // A last line without its line break was torn.
    if (in.eof())
      break;
    ++scan.size;
    if (!parse_record_line(line, fields)) {
      if (scan.version >= 2)
        unsound_before = true;
      continue;
    }
    if (!read_entry(fields, scan.version, entry)) {
      ++scan.damaged_lines;
      unsound_before = false;
      continue;
    }
    if (unsound_before && entry.kind != LineKind::torn &&
        entry.kind != LineKind::version)
      ++scan.damaged_lines;
    unsound_before = false;
    ++scan.valid_lines;
    if (entry.kind == LineKind::version) {
      int version = std::atoi(entry.text.c_str());
      if (version < 1 || version > kRecordVersion) {
        scan.unknown_version = true;
        return scan;
      }
      scan.version = version;
      continue;
    }
    each(entry);
  }
  if (unsound_before)
    ++scan.damaged_lines;
  return scan;
}

bool read_last_run(RunRecord& run) {
  bool found = false;
  read_record([&](const RecordEntry& entry) {
    if (entry.kind == LineKind::run) {
      run = RunRecord{entry.run, entry.text, ""};
      found = true;
    } else if (entry.kind == LineKind::answers && found) {
      run.answers = entry.text;
    }
  });
  return found;
}

long read_last_run_number() {
  long last = 0;
  read_record([&](const RecordEntry& entry) {
    if (entry.kind == LineKind::run)
      last = std::max(last, std::atol(entry.run.c_str()));
  });
  return last;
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
    file.before_link = entry.text;
    // What an earlier run left there is not this write's.
    file.done_known = false;
  }
  file.writing_known = entry.has_new_print;
  file.writing = entry.new_print;
  file.source = entry.source;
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
    if (!below.empty() && path_key(path.substr(0, below.size())) != below_key)
      return;
    std::string key = path_key(path.substr(below.size()));
    if (wanted != nullptr && wanted->count(key) == 0)
      return;
    auto found = files.try_emplace(std::move(key)).first;
    FileRecord& file = found->second;
    if (file.path.empty())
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

std::vector<std::string> read_temp_records() {
  std::vector<std::string> made;
  read_record([&](const RecordEntry& entry) {
    if (entry.kind != LineKind::temp_begun && entry.kind != LineKind::temp_gone)
      return;
    auto found = std::find(made.begin(), made.end(), entry.path);
    if (entry.kind == LineKind::temp_begun && found == made.end())
      made.push_back(entry.path);
    else if (entry.kind == LineKind::temp_gone && found != made.end())
      made.erase(found);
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
  std::filesystem::path source = game_path(record.source);
  std::uint64_t print = 0;
  return fingerprint_file(source, print) && print == record.writing &&
         is_beginning_of(file, source);
}
