#include "paths.h"

#include <windows.h>

#include <string>

std::filesystem::path name_path(std::string_view name) {
  if (name.empty())
    return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, name.data(),
                                 static_cast<int>(name.size()), nullptr, 0);
  // Not UTF-8 after all: byte for byte, as a path reads it.
  if (size <= 0)
    return std::filesystem::path(std::string(name));
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()),
                      wide.data(), size);
  return std::filesystem::path(wide);
}

std::filesystem::path game_path(std::string_view windows_path) {
  return name_path(windows_path);
}

// Windows itself finds names without regard to letter case.
FolderNames list_folder_names(const std::filesystem::path& /*folder*/) {
  return {};
}

const std::string& resolve_in(const FolderNames& /*names*/,
                              const std::string& name) {
  return name;
}
