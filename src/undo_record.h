#ifndef TOLM_UNDO_RECORD_H_
#define TOLM_UNDO_RECORD_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "copy_plan.h"
#include "fingerprint.h"

// The install's record of what it changes, so that the uninstall can put the
// game folder back: all of it in the folder TOLMBack of the game's folder.
// - "record", a file of lines that are only ever appended. Each line carries
//   a fingerprint of itself, so that a line a kill or a power cut tore is
//   known and ignored.
// - "lock", the one-installer-per-folder lock.
// - the originals of overwritten files, each under its full relative path
//   in a folder numbered by the install run that saved it
//   (TOLMBack\2\data\proto\items\00000001.PRO).
// The originals and the lines that name them are on the disk before the
// command line they protect runs; what a line wrote is noted after it.

inline constexpr std::string_view kUndoFolder = "TOLMBack";

// The record's lines, each a list of fields. Exposed for the uninstall and
// the tests.
std::string record_line(const std::vector<std::string>& fields);
// False for a torn or damaged line, which is then to be ignored.
bool parse_record_line(std::string_view line, std::vector<std::string>& fields);
// Calls `each` with the fields of every sound line of the record, in order.
// False when there is no record.
bool read_undo_record(
    const std::function<void(const std::vector<std::string>&)>& each);

// What the record knows of one file the installer writes, by its Windows
// path.
struct FileRecord {
  bool known = false;
  // A write of it began and was never noted as finished: a killed run.
  bool unfinished = false;
  // What was there before this installer last wrote it: nothing, or the
  // original saved by run `before_run`, with its fingerprint.
  bool before_absent = true;
  std::uint64_t before = 0;
  std::string before_run;
  // What this installer's last finished write left (absent: no file).
  bool ours_absent = true;
  std::uint64_t ours = 0;
};
// Folds the record into `files`, keyed by path below the Windows folder
// path `below` (which ends in a backslash, or is empty for all paths): into
// the entries already there, or with `every_file` into an entry for every
// file the record names there.
void read_file_records(std::unordered_map<std::string, FileRecord>& files,
                       bool every_file,
                       std::string_view below = {});

// The game executable's original as the record holds it: its fingerprint
// and its bytes at the patch offsets.
struct ExeRecord {
  bool known = false;
  std::uint64_t print = 0;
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

// The folders the install created, and the temporary files it made and
// did not see gone.
std::vector<std::string> read_folder_records();
std::vector<std::string> read_temp_records();

// How the install's record could be opened.
enum class RecordOpen {
  not_yet,  // not opened in this process (the uninstall, the tests)
  opened,   // recording, and this process holds the lock
  busy,     // another installer holds the lock: nothing may change
  failed,   // no record can be kept here: every change is refused
};

// Makes TOLMBack when missing and takes the lock. Called once by the
// install; later calls return the first one's answer. At the process's end
// a record that holds nothing leaves no folder behind.
RecordOpen open_undo_record();
// The first call's answer, or not_yet.
RecordOpen undo_record_state();

// This run's number once it has put a line into the record; else empty
// (nothing recorded, so no TOLMBack is left behind).
std::string recorded_run();

// Appends a line of `fields` for this run, once it has put lines into the
// record. False when it could not be written.
bool record_run_note(const std::vector<std::string>& fields);

// Before one of the installer's XCOPY lines into a folder: saves the
// original of each file it will overwrite (unless the record already keeps
// it) and notes every file and folder the line writes, on the disk. False
// when that could not be done: the line must not run.
bool record_copy_before(const CopyPlan& plan);
// After the line: notes a fingerprint of what it left in each file.
void record_copy_after(const CopyPlan& plan);
// Instead, after a line that never ran (it could not be started, or the
// folder it copies into could not be made): notes that it did not run, and
// what each target holds, which is what it held before.
void record_copy_not_run(const CopyPlan& plan, std::string_view line);

// The built-in command layer tells the fingerprint of each file it copied,
// by its name in the line's destination folder, so that the record need not
// read the file again after the line.
void record_copied(const std::string& name, std::uint64_t print);

// The same for one file the installer rewrites itself (ddraw.ini), by its
// Windows path.
bool record_file_before(const std::string& path);
void record_file_after(const std::string& path);

// The backup TOLMBack.exe. True when the record shows that this installer
// began TOLMBack.exe and never finished it: it is no backup.
bool backup_is_half_made();
// Before the empty placeholder is created; false when that cannot be noted.
bool record_backup_begun();
// After the backup is checked and on the disk, with its fingerprint; or
// when it was not made after all.
void record_backup_made(std::uint64_t print);
void record_backup_not_made();

// Before the patch: the game executable's bytes at the patch offsets, as
// they are now, and with them a fingerprint of the whole file (unless the
// record already holds the executable's original). False when that cannot
// be noted: nothing may be patched.
bool record_exe_before_patch(const ByteEdits& original_bytes);

// The temporary file of the ddraw.ini rewrite: noted before it is created,
// and when it is gone (or was not made after all).
bool record_temp_begun(const std::filesystem::path& temp);
void record_temp_gone(const std::filesystem::path& temp);
// Removes a temporary file that the record shows a killed run made. True
// when none is left.
bool remove_stale_temp(const std::filesystem::path& temp);

// Removes a file, or a folder with everything below it (read-only files
// included; a link is removed as a link). True when nothing is left.
bool remove_tree(const std::filesystem::path& top);

// The file below TOLMBack that holds a saved original.
std::filesystem::path saved_original_path(const std::string& run,
                                          const std::string& path);

#endif  // TOLM_UNDO_RECORD_H_
