/*
 * Turns a folder tree into a map of one text item per path, so that tests can compare a folder
 * before and after a run, or edit the earlier map into the expected result.
 */
#include "folder_snapshot.h"

#include "scratch_dir.h"

namespace fs = std::filesystem;

static constexpr std::string_view kFileKind = "file ";

FolderSnapshot folder_snapshot(const fs::path& dir) {
  FolderSnapshot snapshot;
  // The iterator does not descend into linked folders, so what lies behind a link is not listed.
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(dir)) {
    // Following links here would hide them from the symlink branch below.
    fs::file_status status = entry.symlink_status();
    std::string item =
        std::to_string(static_cast<int>(status.permissions())) + " ";
    if (fs::is_regular_file(status))
      item += std::string(kFileKind) + read_file(entry.path());
    else if (fs::is_directory(status))
      item += "folder";
    else if (fs::is_symlink(status))
      item += "link to " + fs::read_symlink(entry.path()).string();
    else
      item += "other";
    // By the entry's own path: a link stands for itself, not its target.
    snapshot[entry.path().lexically_relative(dir).generic_string()] = item;
  }
  return snapshot;
}

void set_file_bytes(FolderSnapshot& snapshot,
                    const std::string& path,
                    const std::string& bytes) {
  std::string& item = snapshot.at(path);
  // Only digits and a blank precede the first marker, so file bytes that contain "file " do no
  // harm: "420 file old" given "new" becomes "420 file new".
  item = item.substr(0, item.find(kFileKind) + kFileKind.size()) + bytes;
}

std::string snapshot_changes(const FolderSnapshot& before,
                             const FolderSnapshot& after,
                             const std::set<std::string>& skipped) {
  std::string changes;
  for (const auto& [path, item] : before) {
    if (skipped.count(path))
      continue;
    auto it = after.find(path);
    if (it == after.end())
      changes += "removed " + path + "\n";
    else if (it->second != item)
      changes += "changed " + path + "\n";
  }
  // The first loop cannot see paths that exist only in `after`.
  for (const auto& [path, item] : after) {
    if (!skipped.count(path) && !before.count(path))
      changes += "added " + path + "\n";
  }
  return changes;
}

FolderSnapshot without_undo_record(FolderSnapshot snapshot) {
  for (auto it = snapshot.begin(); it != snapshot.end();) {
    // The slash in the prefix keeps TOLMBack.exe in the snapshot.
    if (it->first == "TOLMBack" || it->first.rfind("TOLMBack/", 0) == 0)
      it = snapshot.erase(it);
    else
      ++it;
  }
  return snapshot;
}
