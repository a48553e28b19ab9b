#ifndef TOLM_COPY_PLAN_H_
#define TOLM_COPY_PLAN_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "file_read.h"
#include "fingerprint.h"

// The most bytes of a line's sources that a plan keeps in memory: the
// whole of each item and critter line even of an archive ten times the
// mod's, so that the system calls grow no faster than its files; the rest
// of a line (most of the sounds) is read again, and checked.
inline constexpr std::size_t kHeldBytes = std::size_t{1} << 23;
inline constexpr std::size_t kNotHeld = ~std::size_t{0};

// What one of the installer's XCOPY lines into a folder ("/I") will write,
// found by listing its source as XCOPY does: the files lying directly in a
// source folder (not its subfolders), or the one source file. The undo
// record saves and notes each target before the line runs, and the
// installer checks them after it.
struct CopyPlan {
  // The destination folder, a Windows path relative to the game's folder,
  // and the folder it stands for.
  std::string destination;
  std::filesystem::path destination_folder;
  // The destination as the game folder's entries spell it: the record names
  // the targets so, so that the uninstall finds the same files.
  std::string spelled_destination;
  // The folders the copy will create, outermost first (the destination and
  // any missing folder above it).
  std::vector<std::string> new_folders;
  // The target names in the destination, spelled as the entries they will
  // overwrite where those exist.
  std::vector<std::string> names;
  // False when no target can exist yet: the destination folder is new.
  bool targets_may_exist = false;
  // The source: the folder its files lie in, and the source file of each
  // target, in the order of `names`.
  std::filesystem::path source_folder;
  std::vector<std::string> source_names;
  // The targets (indexes into `names`) whose source is a hidden or system
  // file. Windows' XCOPY leaves such files out without "/H"; Wine's copies
  // them. Either may happen, so they are saved and noted like the others,
  // and found either as they were or copied.
  std::vector<std::size_t> may_skip;
  // True for a line of one source file: it copies into the destination
  // folder only when that folder exists (else XCOPY asks whether the
  // destination is a file or a folder), so the installer makes the
  // folder first.
  bool single_file = false;
  // The source folder as a Windows path (empty: the game's folder), and
  // the fingerprint of each source's content as the plan listed it
  // (source_read 0 when it could not be read), so that what the line will
  // write is known before it runs.
  std::string source_windows_folder;
  std::vector<std::uint64_t> source_prints;
  std::vector<char> source_read;
  // For a command layer that writes the copies itself (plan_copy with
  // `hold`), what it writes, as the plan read it, so that each source is
  // read once and the record names the fingerprint of the very bytes
  // written: each source's size, permission bits and times; the bytes of
  // the first sources, up to kHeldBytes in all, one after another in
  // `held` (`held_at` the offset of each, kNotHeld for one not held); and
  // for a source not held and longer than kCheckedChunk, the fingerprint
  // of each kCheckedChunk bytes of it, against which the copy checks what
  // it reads again before it writes it.
  bool holds_sources = false;
  std::vector<std::uint64_t> source_sizes;
  std::vector<FileFacts> source_facts;
  HeldBytes held;
  std::vector<std::size_t> held_at;
  std::vector<std::vector<std::uint64_t>> chunk_prints;
  // With `hold`, whether each target was in the destination's listing: one
  // that was not is known to be absent, and is not looked at again (empty
  // without `hold`: nothing is known absent).
  std::vector<char> target_listed;
  // Set by the record before the line runs: each target the record shows
  // to hold what this installer wrote where nothing was before, which the
  // copy may remove before it writes the new file in its place (a crash in
  // between leaves nothing there, which is what was there before).
  std::vector<char> installers_own;
  // Source files whose names could not exist on Windows: never copied.
  std::size_t refused_sources = 0;
  // Source files whose names differ only in letter case, which on Windows
  // are one name: the plan copies the first in byte order and leaves out
  // each other one, as (kept, left out) Windows paths. The system's XCOPY
  // under Wine would copy them all over one another: there they count as
  // refused too.
  std::vector<std::pair<std::string, std::string>> case_twins;
  // The source or the destination folder could not be listed to its end:
  // what the line would write over is not known, so it must not run.
  bool listing_failed = false;
};

// What the earlier lines of a planned run would have made, for the preview:
// the folders (folded Windows paths) and the files (folded Windows path to
// its spelling), so that a later line's plan sees them as made.
struct EarlierWrites {
  std::unordered_set<std::string> folders;
  std::unordered_map<std::string, std::string> files;
};

// The names of the files an XCOPY of "folder\*.*" copies: those lying
// directly in the folder, in the order listed, but for names that could
// not exist on Windows, which are counted in `refused`. Empty for a missing
// folder. With `complete`, also whether the listing was whole: false when
// the folder could not be opened (other than for not being there), a read
// of its entries failed part-way, or an entry's kind could not be told.
// Of names that differ only in letter case (one name on Windows), only the
// first in byte order is listed; with `twins`, each other one goes there,
// beside the one listed in its place.
std::vector<std::string> list_copy_sources(
    const std::filesystem::path& folder,
    std::size_t* refused = nullptr,
    bool* complete = nullptr,
    std::vector<std::pair<std::string, std::string>>* twins = nullptr);

// Fills `plan` for an XCOPY line with "/I"; false for any other line. A
// source that does not exist or holds no file gives an empty plan. With
// `earlier`, what earlier lines would have made counts as there. With
// `hold`, what the built-in command layer needs to write the copies from
// the plan is kept too, in the run's one room for held bytes: one plan at
// a time holds. Without `read`, the sources are not read at all: the plan
// has their names and targets, and no fingerprints (a preview's).
bool plan_copy(std::string_view line,
               CopyPlan& plan,
               const EarlierWrites* earlier = nullptr,
               bool hold = false,
               bool read = true);

// Notes what `plan` writes into `earlier`.
void note_planned_writes(const CopyPlan& plan, EarlierWrites& earlier);

// The Windows path of a planned target, and of the source of target `i`.
std::string target_path(const CopyPlan& plan, const std::string& name);
std::string source_path(const CopyPlan& plan, std::size_t i);

#endif  // TOLM_COPY_PLAN_H_
