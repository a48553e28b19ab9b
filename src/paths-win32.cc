#include "paths.h"

#include <string>

std::filesystem::path game_path(std::string_view windows_path) {
  return std::filesystem::path(std::string(windows_path));
}

// Windows itself finds names without regard to letter case.
FolderNames list_folder_names(const std::filesystem::path& /*folder*/) {
  return {};
}

const std::string& resolve_in(const FolderNames& /*names*/,
                              const std::string& name) {
  return name;
}
