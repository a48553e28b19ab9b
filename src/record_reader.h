#ifndef TOLM_RECORD_READER_H_
#define TOLM_RECORD_READER_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fingerprint.h"

// The one reader of the undo record in TOLMBack: every line of every
// version it knows, turned into what the line says. The install, the
// uninstall and the status read the record only through here.

// What was at a path before the installer wrote it.
enum class Before {
  absent,  // nothing: the installer made the file
  saved,   // a file, saved in TOLMBack by run `run`, with `print`
  link,    // a symbolic link, saved as one by run `run`, pointing at `text`
  kept,    // as an earlier line of the record says
};

enum class LineKind {
  version,          // the version of the lines after it
  run,              // an install run began: `run`, its time in `text`
  answers,          // the run's answers so far, in `text`
  folder,           // the installer makes the folder `path`
  write,            // the installer is about to write `path`
  done,             // what the writing of `path` left: `print`, or no file
  not_run,          // the command line `text` never ran
  exe,              // Fallout2.exe before the first patch
  backup_begun,     // TOLMBack.exe is being made
  backup_made,      // TOLMBack.exe made, with `print`
  backup_not_made,  // TOLMBack.exe was not made after all
  temp_begun,       // the temporary file `path` is about to be made
  temp_gone,        // the temporary file `path` is gone
  torn,             // the line before this one was not written whole
};

// One sound line, as read_record() hands it over: its texts are valid
// while the call that is handed it lasts.
struct RecordEntry {
  LineKind kind = LineKind::torn;
  std::string_view path;
  std::string_view run;
  std::string_view text;
  // A write: the file being copied there, a Windows path (empty: none).
  std::string_view source;
  Before before = Before::absent;
  // A write: the saved original's; done, exe, backup_made: the file's.
  bool has_print = false;
  std::uint64_t print = 0;
  // A write: the fingerprint of what the installer writes there (version
  // 1 did not know it before the write).
  bool has_new_print = false;
  std::uint64_t new_print = 0;
  // exe: its modification time, in nanoseconds since 1970 (version 2).
  bool has_time = false;
  std::int64_t time_ns = 0;
  ByteEdits bytes;  // exe: the original bytes at the patch offsets
  int version = 1;  // of the record's lines where this one stands
};

// How the record read.
struct RecordScan {
  bool exists = false;
  // The record is there but could not be read to its end: nothing it says
  // is known, and its absence proves nothing either.
  bool unreadable = false;
  // TOLMBack\record is no regular file (a link, a folder, a FIFO): the
  // installer never makes one, so it is damage, and it is not followed.
  bool not_a_file = false;
  // Lines of a version this installer does not know: nothing from there
  // on was read.
  bool unknown_version = false;
  int version = 1;  // of the last line read
  std::uint64_t size = 0;
  // Its last line has no line break (a write of it was cut off).
  bool ends_torn = false;
  std::size_t valid_lines = 0;
  // Lines that fail their fingerprint or say what no line of their version
  // says, other than a line whose write failed (a later line says so) or a
  // last line that a kill tore.
  std::size_t damaged_lines = 0;
  // The first sound line that names a place outside the game folder (or a
  // run folder that is no number), counted from 1, and the name it gives:
  // damage, never acted on.
  std::size_t refused_line = 0;
  std::string refused_name;
};

// Calls `each` with every sound line of the record, in order. The record is
// read from the disk once, whole, and then kept in memory as the install
// appends to it (record_appended).
RecordScan read_record(const std::function<void(const RecordEntry&)>& each);
// How the record reads, without its lines.
RecordScan record_scan();

// The text the install has just appended to the record, whole, so that the
// copy in memory stays the record on the disk. With `whole` false (the
// write failed, maybe part-way) the copy is dropped: the next reading
// reads the disk again.
void record_appended(std::string_view text, bool whole);

// Drops the copy in memory: the record was removed, or written otherwise
// (the tests).
void forget_record();

// The record's length on the disk as far as its copy in memory knows it.
std::uint64_t record_size();

// One install run as the record keeps it.
struct RunRecord {
  std::string run;      // its number
  std::string when;     // UTC date and time, "2026-12-24T12:38:25Z"
  std::string answers;  // the letters the dialogue accepted, in order, across
                        // passes
  // The record's lines of the run keep its answers (version 2 and later);
  // the first installers that kept a record kept none.
  bool answers_kept = true;
};
// The last install run the record holds; false when none.
bool read_last_run(RunRecord& run);

// What the record knows of one file the installer writes.
struct FileRecord {
  std::string path;  // as the record spells it
  // A sound line says what was there before the installer wrote it.
  bool known = false;
  // Only lines that cannot say what was there before name it (its own line
  // was damaged).
  bool named = false;
  // A write of it began and was never noted as finished: a killed run.
  bool unfinished = false;
  Before before = Before::absent;  // absent, saved or link
  std::uint64_t before_print = 0;
  std::string before_run;
  // The path as the line that saved the original spelled it: its place
  // below the run's folder in TOLMBack.
  std::string before_path;
  std::string before_link;
  // What the installer's last write of it was to put there, and from where.
  bool writing_known = false;
  std::uint64_t writing = 0;
  std::string source;
  // What the last finished write left (done_absent: no file).
  bool done_known = false;
  bool done_absent = true;
  std::uint64_t done = 0;
};
// Folds the record into `files`, keyed by path_key() of each path.
RecordScan read_file_records(
    std::unordered_map<std::string, FileRecord>& files);
// What the record knows of the file at the Windows path `path`, as
// read_file_records() folds it, without a scan of the whole record; false
// when no line names it.
bool read_file_record(std::string_view path, FileRecord& file);

// Where the original of `record` is saved in TOLMBack.
std::filesystem::path saved_original_of(const FileRecord& record);

// The evidence of what a file holds now (`now`, as link_or_contents_of or
// contents_of saw it at `file`):
// what the installer's last write put there or was putting there;
bool holds_installers(const FileRecord& record, const Contents& now);
// what was there before the installer wrote it;
bool holds_original(const FileRecord& record, const Contents& now);
// the beginning of what an unfinished write was putting there, proven by
// its source, which is still there and still holds what was being written;
// or nothing at all (an empty file), what a power cut most often leaves.
bool is_cut_write(const FileRecord& record,
                  const Contents& now,
                  const std::filesystem::path& file);

// The game executable's original as the record holds it: its fingerprint,
// its modification time and its bytes at the patch offsets.
struct ExeRecord {
  bool known = false;
  std::uint64_t print = 0;
  bool has_time = false;
  std::int64_t time_ns = 0;
  ByteEdits bytes;
};
ExeRecord read_exe_record();

// TOLMBack.exe as this installer made it.
struct BackupRecord {
  bool begun = false;     // made by this installer
  bool finished = false;  // checked and complete, with `print`
  std::uint64_t print = 0;
};
BackupRecord read_backup_record();

// The folders the install created.
std::vector<std::string> read_folder_records();

// A temporary file the install made and did not see gone, with what the
// installer wrote there when the record knows it (the rewrite of ddraw.ini
// that it was made for).
struct TempRecord {
  std::string path;
  bool has_print = false;
  std::uint64_t print = 0;
};
std::vector<TempRecord> read_temp_records();

#endif  // TOLM_RECORD_READER_H_
