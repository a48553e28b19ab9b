#ifndef TOLM_UNDO_PLAN_H_
#define TOLM_UNDO_PLAN_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "record_reader.h"
#include "undo_reason.h"
#include "undo_record.h"

// The uninstall's reading of the record and its plan: what it will do with
// each file, decided on the record's evidence and what the files hold now,
// before anything is changed (uninstall.cc does it).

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
  Reason why = Reason::none;
};

// Fallout2.exe, as the record of the patch and its bytes now tell.
struct ExePlan {
  bool known = false;
  bool missing = false;
  Act act = Act::none;
  Reason why = Reason::none;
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
