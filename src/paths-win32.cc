#include "fold_case.h"
#include "paths.h"

#include <windows.h>

#include <string>

std::string path_key(std::string_view path) {
  if (path.empty())
    return {};
  // The record's paths are UTF-8, as the installer keeps names (see
  // name_path); one that is not is read in the system's code page.
  UINT code_page = CP_UTF8;
  int size = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, path.data(),
                                 static_cast<int>(path.size()), nullptr, 0);
  if (size <= 0) {
    code_page = CP_ACP;
    size = MultiByteToWideChar(code_page, 0, path.data(),
                               static_cast<int>(path.size()), nullptr, 0);
  }
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(code_page, 0, path.data(), static_cast<int>(path.size()),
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
  if (!is_game_path_text(windows_path))
    return {};
  return name_path(windows_path);
}

// Windows itself finds names without regard to letter case: a path is
// spelled as the installer spells it.
std::string game_spelling(std::string_view windows_path) {
  std::string spelled(windows_path);
  while (!spelled.empty() && spelled.back() == '\\')
    spelled.pop_back();
  return spelled;
}

// Windows itself finds names without regard to letter case.
FolderNames list_folder_names(const std::filesystem::path& /*folder*/) {
  return {};
}

const std::string& resolve_in(const FolderNames& /*names*/,
                              const std::string& name) {
  return name;
}

// Windows finds names itself: there is nothing to hold.
HeldListings::HeldListings() = default;
HeldListings::~HeldListings() = default;
