#include "paths.h"

#include <windows.h>

#include <string>

std::string path_key(std::string_view path) {
  if (path.empty())
    return {};
  // The record's paths are in the system's code page, as the installer's
  // narrow paths are.
  int size = MultiByteToWideChar(CP_ACP, 0, path.data(),
                                 static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()),
                      wide.data(), size);
  std::wstring upper(wide.size(), L'\0');
  int mapped =
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                    static_cast<int>(wide.size()), upper.data(),
                    static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (mapped <= 0)
    return fold_case(path);
  upper.resize(static_cast<size_t>(mapped));
  int bytes = WideCharToMultiByte(CP_UTF8, 0, upper.data(), mapped, nullptr, 0,
                                  nullptr, nullptr);
  std::string key(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, upper.data(), mapped, key.data(), bytes,
                      nullptr, nullptr);
  return key;
}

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
