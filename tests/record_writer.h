#ifndef TOLM_TESTS_RECORD_WRITER_H_
#define TOLM_TESTS_RECORD_WRITER_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Undo records written by hand, so that a test can lay out any record an
// install could have left, or one that no install would: each line's
// fields are written through the installer's own record_line(), with a
// sound fingerprint, in the form of the version the record is of. A
// crafted record is then one row of a test's table.

// The fields of one line, its kind first ("w", "d", "t", ...).
using RecordFields = std::vector<std::string>;

struct CraftedRecord {
  // 1: the first format, without a "version" line; 2 or later: a line
  // "version N" first (a later one than this installer knows too).
  int version = 2;
  std::vector<RecordFields> lines;
};

// The bytes of the record file.
std::string crafted_record_text(const CraftedRecord& record);

// Writes the record as TOLMBack/record of the game folder `game`, making
// TOLMBack when it is not there.
void write_crafted_record(const std::filesystem::path& game,
                          const CraftedRecord& record);

// The fingerprint field of `bytes`, as the record names what a file holds.
std::string print_of(std::string_view bytes);

// Lines of each kind, as the installer writes them in `version` where the
// versions differ. Paths are Windows paths relative to the game folder, as
// the record keeps them; a print is a fingerprint field (print_of(), or
// "-" for none in version 2 on).

// "run N" (version 1) or "run N TIME" (version 2 on).
RecordFields run_line(int version,
                      const std::string& run,
                      const std::string& time = "2026-01-02T03:04:05Z");
// The answers of the run so far (version 2 on).
RecordFields answers_line(const std::string& letters);

// What a target held before the installer wrote it: nothing ("new"), what
// an earlier line says ("kept"), a file saved in TOLMBack by `run` with
// `saved_print`, or (version 2 on) a link to `target` saved as one.
// Version 1 has no print of what is written, nor its source.
RecordFields write_new(int version,
                       const std::string& path,
                       const std::string& new_print,
                       const std::string& source);
RecordFields write_kept(int version,
                        const std::string& path,
                        const std::string& new_print,
                        const std::string& source);
RecordFields write_saved(int version,
                         const std::string& path,
                         const std::string& run,
                         const std::string& saved_print,
                         const std::string& new_print,
                         const std::string& source);
RecordFields write_link(const std::string& path,
                        const std::string& run,
                        const std::string& target,
                        const std::string& new_print,
                        const std::string& source);

// What a write left: a file with `print`, or ("-") no file.
RecordFields done_line(const std::string& path, const std::string& print);
// A command line that never ran.
RecordFields not_run_line(const std::string& command);
// A folder the installer makes; a temporary file about to be made, and
// one seen gone.
RecordFields folder_line(const std::string& path);
RecordFields temp_line(const std::string& path);
RecordFields temp_gone_line(const std::string& path);
// Fallout2.exe before the first patch: its print, its time in nanoseconds
// (version 2 on; "-" for none) and "OFFSET=BYTE" fields in hex.
RecordFields exe_line(int version,
                      const std::string& print,
                      const std::string& time_ns,
                      const std::vector<std::string>& edits);
// TOLMBack.exe begun, made with `print`, and not made after all.
RecordFields backup_begun_line();
RecordFields backup_made_line(const std::string& print);
RecordFields backup_not_made_line();
// The line before was not written whole (version 2 on).
RecordFields torn_line();

#endif  // TOLM_TESTS_RECORD_WRITER_H_
