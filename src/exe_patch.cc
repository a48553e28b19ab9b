#include "exe_patch.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "console.h"
#include "file_copy.h"
#include "file_look.h"
#include "file_names.h"
#include "file_read.h"
#include "file_remove.h"
#include "file_sync.h"
#include "file_times.h"
#include "file_write.h"
#include "fingerprint.h"
#include "game_files.h"
#include "new_file.h"
#include "paths.h"
#include "sfall_ini.h"
#include "undo_record.h"

namespace fs = std::filesystem;

struct PatchByte {
  std::uint64_t offset;
  std::uint8_t value;
};

static constexpr PatchByte kPatchTable[] = {
    {0x68FD2, 0x04},
    {0x68FE6, 0x05},
    {0x68FF5, 0x04},
    {0x69004, 0x05},
};
// The span of the file from the first patched byte to the last (the
// table's offsets rise), written in one piece; the executable must reach
// past its end.
static constexpr std::uint64_t kSpanStart = kPatchTable[0].offset;
static constexpr std::size_t kSpanSize =
    kPatchTable[std::size(kPatchTable) - 1].offset - kSpanStart + 1;
static constexpr std::uint64_t kLeastExeSize = kSpanStart + kSpanSize;
// Bytes compared at a time when checking the backup.
static constexpr std::size_t kCompareChunk = 1 << 16;

static constexpr std::string_view kNoPlaceholderLine =
    "TOLMBack.exe cannot be created, so Fallout2.exe was not modified.";
static constexpr std::string_view kBadCopyLine =
    "Fallout2.exe could not be copied to TOLMBack.exe, so it was not "
    "modified.";
static constexpr std::string_view kNotOpenedLine =
    "Fallout2.exe cannot be written (read-only or in use), so it was not "
    "modified.";
static constexpr std::string_view kNotReadLine =
    "Fallout2.exe cannot be read, so it was not modified.";
static constexpr std::string_view kExeSecondNameLine =
    "Fallout2.exe has a second name elsewhere (a hard link), so it was not "
    "modified.";
static constexpr std::string_view kExePartLine =
    "A file named Fallout2.exe.tolm-part is in the way and may not be the "
    "installer's, so Fallout2.exe was not modified.";
static constexpr std::string_view kTooShortLine =
    "Fallout2.exe is too short for this patch, so it was not modified.";
static constexpr std::string_view kNotRecordedLine =
    "The original cannot be saved in TOLMBack, so Fallout2.exe was not "
    "modified.";
static constexpr std::string_view kWriteFailedLine =
    "Fallout2.exe could not be written; its original bytes were put back.";
static constexpr std::string_view kNotPutBackLine =
    "Fallout2.exe could not be written, nor its original bytes put back; "
    "TOLMBack.exe holds the original.";

ByteEdits attack_cost_patch() {
  ByteEdits bytes;
  for (const PatchByte& row : kPatchTable)
    bytes.emplace_back(row.offset, static_cast<char>(row.value));
  return bytes;
}

void apply_ap_patch() {
  say("Time to be a Ninja!");
  if (!back_up_game_exe())
    return;
  if (!patch_game_exe())
    return;
  if (!add_sfall_crc())
    return;
  say_done();
}

// True only when both files could be read to their ends and hold the same
// bytes.
static bool same_bytes(const fs::path& a, const fs::path& b) {
  ReadOpen how;
  int first = open_to_read(a, how);
  int second = first < 0 ? -1 : open_to_read(b, how);
  bool same = second >= 0;
  std::vector<char> x(kCompareChunk), y(kCompareChunk);
  while (same) {
    long long n = read_up_to(first, x.data(), x.size());
    long long m = read_up_to(second, y.data(), y.size());
    same = n >= 0 && n == m &&
           std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) == 0;
    if (n == 0)
      break;
  }
  if (first >= 0)
    close_read(first);
  if (second >= 0)
    close_read(second);
  return same;
}

bool back_up_game_exe() {
  fs::path backup = game_path("TOLMBack.exe");
  bool half_made = backup_is_half_made();
  // One that could not be looked at may be the only copy of the original:
  // neither taken for the backup nor made anew, and the record is left as
  // it is.
  Readable there = readable_file(backup);
  if (there == Readable::unknown) {
    say_failed(kNoPlaceholderLine);
    return false;
  }
  if (there == Readable::yes) {
    // One this installer began and never finished is no backup: it is made
    // again.
    if (!half_made || !remove_file(backup)) {
      say("Backup already exists! Did not make new backup.");
      return true;
    }
  }
  // A copy into the backup that a killed run cut short left its part.
  if (half_made)
    remove_file(copy_temp_path(backup));
  if (!record_backup_begun()) {
    say_failed(kNotRecordedLine);
    return false;
  }
  if (!create_new_file(backup)) {
    record_backup_not_made();
    say_failed(kNoPlaceholderLine);
    return false;
  }
  run_command("XCOPY Fallout2.exe TOLMBack.exe /K /Q /R /Y");
  std::uint64_t print = 0;
  if (!same_bytes(game_path(kGameExe), backup) || !sync_file(backup) ||
      !fingerprint_file(backup, print)) {
    remove_file(backup);
    record_backup_not_made();
    say_failed(kBadCopyLine);
    return false;
  }
  record_backup_made(print);
  say("Fallout2.exe copied to TOLMBack.exe...");
  return true;
}

// After a failed write: writes the original span back, and the time the
// executable had before the write when it was known, each step through a
// handle of its own. True only when the executable then holds its
// original bytes, on the disk.
static bool put_back(const fs::path& exe,
                     const std::string& original,
                     const std::int64_t* time_ns) {
  write_at(exe, kSpanStart, original.data(), original.size());
  if (time_ns != nullptr)
    set_file_time(exe, *time_ns);
  if (!sync_file(exe))
    return false;
  std::string now(kSpanSize, '\0');
  return read_at(exe, kSpanStart, now.data(), now.size()) && now == original;
}

StepRefusal patch_refusal() {
  fs::path exe = game_path(kGameExe);
  if (is_read_only(exe))
    return {"exe_read_only", kNotOpenedLine};
  std::uint64_t size = 0;
  if (!file_size_of(exe, size))
    return {"exe_unreadable", kNotReadLine};
  if (size < kLeastExeSize)
    return {"exe_too_short", kTooShortLine};
  std::string span(kSpanSize, '\0');
  if (!read_at(exe, kSpanStart, span.data(), span.size()))
    return {"exe_unreadable", kNotReadLine};
  return {};
}

// The copy that gives Fallout2.exe a file of its own is written beside it
// under a name the record notes first, so that a run killed during the
// copy leaves a part that the next run, or the uninstall, knows for the
// installer's: a beginning of Fallout2.exe where the record says a copy
// was begun. Anything else at that name is kept, and the patch not made.
// What stops the patch, or nothing.
static std::string_view make_exe_its_own(const fs::path& exe) {
  fs::path part = copy_temp_path(exe);
  auto copied = [&](const fs::path& file) {
    return is_beginning_of(file, exe);
  };
  if (!remove_stale_temp(part, copied) || entry_kind(part) != EntryKind::absent)
    return kExePartLine;
  if (!record_temp_begun(part))
    return kNotRecordedLine;
  bool own = make_file_its_own(exe);
  if (entry_kind(part) == EntryKind::absent)
    record_temp_gone(part);
  return own ? std::string_view() : kExeSecondNameLine;
}

bool patch_game_exe() {
  fs::path exe = game_path(kGameExe);
  if (StepRefusal refusal = patch_refusal()) {
    say_failed(refusal.line);
    return false;
  }
  std::string original(kSpanSize, '\0');
  if (!read_at(exe, kSpanStart, original.data(), original.size())) {
    say_failed(kNotReadLine);
    return false;
  }
  // The patch writes into the file: one that has a second name elsewhere
  // (a game folder copied with its files linked) gets a file of its own
  // first, so that the other name's file stays as it is.
  std::uint64_t names = 0;
  if (!count_file_names(exe, names)) {
    say_failed(kNotReadLine);
    return false;
  }
  std::string_view not_own = names > 1 ? make_exe_its_own(exe) : "";
  if (!not_own.empty()) {
    say_failed(not_own);
    return false;
  }
  std::string patched = original;
  ByteEdits originals;
  for (const PatchByte& row : kPatchTable) {
    patched[row.offset - kSpanStart] = static_cast<char>(row.value);
    originals.emplace_back(row.offset, original[row.offset - kSpanStart]);
  }
  if (!record_exe_before_patch(originals)) {
    say_failed(kNotRecordedLine);
    return false;
  }
  std::int64_t time_ns = 0;
  bool time_known = file_time(exe, time_ns);
  WriteAt written = write_at(exe, kSpanStart, patched.data(), patched.size());
  if (written == WriteAt::not_opened) {
    say_failed(kNotOpenedLine);
    return false;
  }
  // The patched executable is on the disk before ddraw.ini is touched.
  if (written != WriteAt::whole || !sync_file(exe)) {
    say_failed(put_back(exe, original, time_known ? &time_ns : nullptr)
                   ? kWriteFailedLine
                   : kNotPutBackLine);
    return false;
  }
  say("Fallout2.exe successfully hacked...");
  return true;
}
