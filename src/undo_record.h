#ifndef TOLM_UNDO_RECORD_H_
#define TOLM_UNDO_RECORD_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "copy_plan.h"
#include "fingerprint.h"
#include "game_lock.h"
#include "record_format.h"
#include "record_reader.h"

// The install's side of its record of what it changes, so that the
// uninstall can put the game folder back: all of it in the folder TOLMBack
// of the game's folder.
// - "record", a file of lines that are only ever appended (record_format.h,
//   read through record_reader.h).
// - "lock", the one-installer-per-folder lock, which also keeps the length
//   the record had after its last whole write, so that a record cut short
//   later is known.
// - the originals of overwritten files, each under its full relative path
//   in a folder numbered by the install run that saved it
//   (TOLMBack\2\data\proto\items\00000001.PRO).
// Each change is noted before it is made, with what it will write there; an
// original is named in the record before it is saved, and both are on the
// disk before the command line they protect runs. What a line wrote is
// noted after it.

// How the install's record could be opened.
enum class RecordOpen {
  not_yet,  // not opened in this process (the uninstall, the tests)
  opened,   // recording, and this process holds the lock
  busy,     // another installer holds the lock: nothing may change
  failed,   // no record can be kept here: every change is refused
  damaged,  // the record or TOLMBack fails its checks: the install stops
            // before anything changes (record_refusal_lines)
};

// How the record reads as a whole.
enum class RecordReading {
  readable,         // every line sound: the undo can go by it
  unknown_version,  // written by a newer installer: not guessed at
  damaged,          // a line or entry fails its checks (`damage` names what
                    // no installer makes, where it can be named)
  unreadable,       // the record could not be read: no evidence of anything
  empty,            // no record, or no line at all and nothing saved
};

// What the installer says when it changes nothing for a record it cannot
// go by.
inline constexpr std::string_view kDamagedRecordLine =
    "The record in TOLMBack is damaged, so nothing was changed.";
inline constexpr std::string_view kUnknownVersionLine =
    "The record in TOLMBack was written by a newer TOLM installer, so nothing "
    "was changed.";
inline constexpr std::string_view kUnreadableRecordLine =
    "The record in TOLMBack cannot be read, so nothing was changed.";
inline constexpr std::string_view kOriginalsWhereLine =
    "The originals the installer saved stay in the folder TOLMBack, and the "
    "original Fallout2.exe in TOLMBack.exe; README.TXT tells how to put them "
    "back by hand.";
inline constexpr std::string_view kNotAFolderLine =
    " is not a folder, which the installer never makes.";
inline constexpr std::string_view kNotAFileLine =
    " is neither a file nor a folder, which the installer never makes.";
inline constexpr std::string_view kLinkLine =
    " is a link, which the installer never makes.";
inline constexpr std::string_view kSecondNameLine =
    " has a second name (a hard link), which the installer never makes.";

// The verdict on TOLMBack and its record before any of it is acted on. A
// record is damaged when a line fails its fingerprint (but for one whose
// write failed, which a later "torn" line names, and a last line a kill
// cut off), names a place outside the game folder, or says what no line
// of its version says; when it is shorter than after its last whole write,
// or holds no sound line though that write was made (the lock keeps its
// length); or when it holds no line while TOLMBack holds saved files. So
// is a TOLMBack, or an entry of it, that the installer never makes (a
// link, a FIFO), and a record, lock or log with a second name (a hard
// link: what is written there would change the file behind the other name
// too, as in a game folder copied with its files linked). A saved original
// may have one: it is never written, and the native build keeps it as a
// second name of the player's file. Every change waits for a readable or empty
// verdict.
RecordReading check_undo_record(std::string& damage);
// The part of that verdict on TOLMBack itself and its entries, for a
// TOLMBack that is there (readable: nothing wrong with them); the record is
// not read.
RecordReading check_undo_folder(std::string& damage);

// The lines that say why nothing is changed for a `reading` that is
// neither readable nor empty, `damage` among them; the last one says where
// the originals are.
std::vector<std::string> record_refusal_lines(RecordReading reading,
                                              const std::string& damage);

// For RecordOpen::damaged: the lines the install stops with.
const std::vector<std::string>& record_refusal();

// Makes TOLMBack when missing and takes the lock. Called once by the
// install; later calls return the first one's answer. At the process's end
// a record that holds nothing leaves no folder behind. A record of a version
// this installer does not know is not added to: every change is refused.
RecordOpen open_undo_record();
// The first call's answer, or not_yet.
RecordOpen undo_record_state();

// True once this run has put a line into the record, which then stays
// with TOLMBack.
bool run_recorded();

// Puts the answers given so far into the record now, when this run keeps
// one: before the final removals, so that a run killed in them is still
// told with its last answer.
void record_answers();

// Handed each letter ask_choice accepts once the record is open
// (set_answer_listener), and by the dialogue with its own; the record
// keeps them with the run (an "answers" line of the run appended before the
// next line the record writes, and once more when the record is closed), so
// that a killed run still has the answers that led to its last change.
void note_answer(char letter);

// True when another installer holds the game folder's lock now; asked
// without making TOLMBack or a lock file, and letting go of the lock at
// once when it could be taken. For a process that has not opened the
// record.
bool other_installer_at_work();

// Takes the lock of the game folder's TOLMBack, making the folder when
// missing (also when a run that ends removes it meanwhile). `made` tells
// whether this call made the folder.
LockResult take_undo_lock(bool& made);

// Under the lock: empties TOLMBack but for the lock file, then lets go of
// the lock and removes the lock and the folder, unless another installer
// has come to them meanwhile. True when TOLMBack is gone or holds nothing
// but a lock.
bool remove_undo_folder();

// Removes what an earlier removal of TOLMBack left (killed in the middle).
void remove_removal_leftover();

// Every file below TOLMBack but the record, the lock and the log for
// support, as "RUN\PATH": the saved originals, and whatever else is there
// (a link as a file of its own: it is never followed). False when a folder
// in it could not be listed: `files` is then not all there is.
bool files_in_undo_folder(std::vector<std::string>& files);

// Before one of the installer's XCOPY lines into a folder: notes every file
// and folder the line writes, with what it will write there and what is
// there now, then saves the original of each file it will overwrite
// (unless the record already keeps it), on the disk; marks in the plan the
// targets that hold only what this installer wrote where nothing was
// before (`installers_own`). False when that could not be done: the line
// must not run.
bool record_copy_before(CopyPlan& plan);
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
// Windows path, with the fingerprint of what it will write there.
bool record_file_before(const std::string& path, std::uint64_t new_print);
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
// they are now, and with them a fingerprint of the whole file and its
// modification time (unless the record already holds the executable's
// original). False when that cannot be noted: nothing may be patched.
bool record_exe_before_patch(const ByteEdits& original_bytes);

// The temporary file of the ddraw.ini rewrite: noted before it is created,
// and when it is gone (or was not made after all).
bool record_temp_begun(const std::filesystem::path& temp);
void record_temp_gone(const std::filesystem::path& temp);
// True when the temporary file `file` holds what the installer wrote there
// as `temp` of the record says: nothing yet, or the whole rewrite.
bool holds_installers_temp(const TempRecord& temp,
                           const std::filesystem::path& file);
// Removes a temporary file that the record shows a killed run made, when it
// holds what that run wrote there, or what `rewritten` proves it was
// writing. True when none is left.
bool remove_stale_temp(
    const std::filesystem::path& temp,
    const std::function<bool(const std::filesystem::path&)>& rewritten);
// True when remove_stale_temp would remove `temp`: the record shows a
// killed run made it, and it holds what that run wrote there.
bool is_stale_temp(
    const std::filesystem::path& temp,
    const std::function<bool(const std::filesystem::path&)>& rewritten);

#endif  // TOLM_UNDO_RECORD_H_
