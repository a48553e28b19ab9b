#ifndef TOLM_COPY_PLAN_H_
#define TOLM_COPY_PLAN_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// What one of the installer's XCOPY lines into a folder ("/I") will write,
// found by listing its source as XCOPY does: the files lying directly in a
// source folder (not its subfolders), or the one source file. The undo
// record saves and notes each target before the line runs.
struct CopyPlan {
  // The destination folder, a Windows path relative to the game's folder,
  // and the folder it stands for.
  std::string destination;
  std::filesystem::path destination_folder;
  // The folders the copy will create, outermost first (the destination and
  // any missing folder above it).
  std::vector<std::string> new_folders;
  // The target names in the destination, spelled as the entries they will
  // overwrite where those exist.
  std::vector<std::string> names;
  // False when no target can exist yet: the destination folder is new.
  bool targets_may_exist = false;
};

// What the earlier lines of a planned run would have made, for the preview:
// the folders (folded Windows paths) and the files (folded Windows path to
// its spelling), so that a later line's plan sees them as made.
struct EarlierWrites {
  std::unordered_set<std::string> folders;
  std::unordered_map<std::string, std::string> files;
};

// Fills `plan` for an XCOPY line with "/I"; false for any other line. A
// source that does not exist or holds no file gives an empty plan. With
// `earlier`, what earlier lines would have made counts as there.
bool plan_copy(std::string_view line,
               CopyPlan& plan,
               const EarlierWrites* earlier = nullptr);

// Notes what `plan` writes into `earlier`.
void note_planned_writes(const CopyPlan& plan, EarlierWrites& earlier);

// The Windows path of a planned target.
std::string target_path(const CopyPlan& plan, const std::string& name);

#endif  // TOLM_COPY_PLAN_H_
