/*
 * Turns crafted undo records into the bytes of a record file and puts them where the installer's
 * reader looks. The small builders each return one line's fields, unescaped; crafted_record_text
 * then passes them through record_line in the order given. Builders that take a version shape
 * their fields by it alone, so a caller passes the same version as the record's own.
 */
#include "record_writer.h"

#include "fingerprint.h"
#include "record_format.h"
#include "record_reader.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

std::string crafted_record_text(const CraftedRecord& record) {
  std::string text;
  // Version 1 is told by having no such line; version 3 would start with the fields "version" and
  // "3".
  if (record.version >= 2)
    text += record_line({"version", std::to_string(record.version)});
  for (const RecordFields& fields : record.lines)
    text += record_line(fields);
  return text;
}

// The file is written before the reader's copy is dropped, so the next read takes in the new
// bytes.
void write_crafted_record(const fs::path& game, const CraftedRecord& record) {
  write_file(game / std::string(kUndoFolder) / "record",
             crafted_record_text(record));
  // A reader in this process holds the record it read before.
  forget_record();
}

std::string print_of(std::string_view bytes) {
  return fingerprint_text(fingerprint_bytes(bytes));
}

RecordFields run_line(int version,
                      const std::string& run,
                      const std::string& time) {
  // Version 1 has no place for a time, so the argument is dropped without notice.
  if (version < 2)
    return {"run", run};
  return {"run", run, time};
}

RecordFields answers_line(const std::string& letters) {
  return {"a", letters};
}

// A write line: its fields up to what was there before, then in version 2
// on what is written and from where.
static RecordFields write_line(int version,
                               RecordFields fields,
                               const std::string& new_print,
                               const std::string& source) {
  // With path p, write_new gives {w, p, new} in version 1 and {w, p, new, print, source} in
  // version 2.
  if (version >= 2) {
    fields.push_back(new_print);
    fields.push_back(source);
  }
  return fields;
}

RecordFields write_new(int version,
                       const std::string& path,
                       const std::string& new_print,
                       const std::string& source) {
  return write_line(version, {"w", path, "new"}, new_print, source);
}

RecordFields write_kept(int version,
                        const std::string& path,
                        const std::string& new_print,
                        const std::string& source) {
  return write_line(version, {"w", path, "kept"}, new_print, source);
}

// The run and the saved print belong to both versions, so the line has five fields in version 1
// and seven in version 2.
RecordFields write_saved(int version,
                         const std::string& path,
                         const std::string& run,
                         const std::string& saved_print,
                         const std::string& new_print,
                         const std::string& source) {
  return write_line(version, {"w", path, "saved", run, saved_print}, new_print,
                    source);
}

// Takes no version and always gives all seven fields, since links exist from version 2 on; the
// caller keeps it out of version 1 records.
RecordFields write_link(const std::string& path,
                        const std::string& run,
                        const std::string& target,
                        const std::string& new_print,
                        const std::string& source) {
  return {"w", path, "link", run, target, new_print, source};
}

RecordFields done_line(const std::string& path, const std::string& print) {
  return {"d", path, print};
}

RecordFields not_run_line(const std::string& command) {
  return {"n", command};
}

RecordFields folder_line(const std::string& path) {
  return {"f", path};
}

RecordFields temp_line(const std::string& path) {
  return {"t", path};
}

// Differs from temp_line only in the case of its kind, so the kind must be compared with case.
RecordFields temp_gone_line(const std::string& path) {
  return {"T", path};
}

RecordFields exe_line(int version,
                      const std::string& print,
                      const std::string& time_ns,
                      const std::vector<std::string>& edits) {
  RecordFields fields = {"x", print};
  if (version >= 2)
    fields.push_back(time_ns);
  // The edits come last because their number varies. They start at the third field in version 1
  // and at the fourth in version 2, after the time; an empty list adds nothing.
  fields.insert(fields.end(), edits.begin(), edits.end());
  return fields;
}

RecordFields backup_begun_line() {
  return {"b"};
}

RecordFields backup_made_line(const std::string& print) {
  return {"B", print};
}

// The dash is part of the kind, not a second field standing for no print.
RecordFields backup_not_made_line() {
  return {"b-"};
}

// This is itself a sound line that reports damage before it; it does not damage the record.
RecordFields torn_line() {
  return {"torn"};
}
