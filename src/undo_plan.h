#ifndef TOLM_UNDO_PLAN_H_
#define TOLM_UNDO_PLAN_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "record_reader.h"
#include "undo_record.h"

// The uninstall's reading of the record and its plan: what it will do with
// each file, decided on the record's evidence and what the files hold now,
// before anything is changed (uninstall.cc does it).

// Why a file is left as it is, as the summary and the "Left as it is" lines
// name it.
inline constexpr std::string_view kChangedSince = "changed since the install";
inline constexpr std::string_view kReplacedSince = "replaced since the install";
inline constexpr std::string_view kReadOnly = "read-only";
inline constexpr std::string_view kOriginalMissing =
    "its original is missing from TOLMBack";
inline constexpr std::string_view kOriginalDamaged =
    "its original in TOLMBack is not as it was saved";
inline constexpr std::string_view kLineDamaged =
    "its line in the record is damaged";
inline constexpr std::string_view kCutUnproven =
    "its copy was cut short and the archive's file is gone";
inline constexpr std::string_view kLinkOut =
    "it is a link out of the game folder";
inline constexpr std::string_view kCannotRead = "it cannot be read";
inline constexpr std::string_view kTempUnproven =
    "it may not be the installer's";

// What is done with one file.
enum class Act {
  none,     // it already holds its original
  restore,  // its original comes back
  remove,   // the install created it
  strip,    // ddraw.ini changed since: only the installer's lines come out
  left,     // left as it is, for `why`
};

// One file of the record, and what is done with it.
struct FilePlan {
  std::string path;
  // Where the plan found it (for ddraw.ini, the file a link leads to): the
  // place its evidence was read from, which the uninstall then changes.
  std::filesystem::path file;
  FileRecord record;
  Act act = Act::none;
  std::string_view why;
};

// Fallout2.exe, as the record of the patch and its bytes now tell.
struct ExePlan {
  bool known = false;
  bool missing = false;
  Act act = Act::none;
  std::string_view why;
  ExeRecord record;
};

// What the uninstall found to do.
struct UndoPlan {
  std::vector<FilePlan> files;
  FilePlan ini;
  bool has_ini = false;
  ExePlan exe;
  // Files in TOLMBack that no sound line names as a saved original.
  std::size_t unnamed = 0;
  // What could not be read, so that nothing can be decided for it: the
  // uninstall changes nothing.
  std::vector<std::string> unreadable;
};

// Under the lock of TOLMBack: reads the record and makes `plan`. For a
// damaged record, and a readable one that is partly damaged or cut off,
// `damage` names what is wrong as one line.
RecordReading read_undo_plan(UndoPlan& plan, std::string& damage);

// The file ddraw.ini stands for: the file a link points at.
std::filesystem::path ini_file();
bool is_ini_path(const std::string& path);

#endif  // TOLM_UNDO_PLAN_H_
