#include "paths.h"
#include "fold_case.h"

#include <array>
#include <filesystem>
#include <system_error>

// Names Windows keeps for its devices, in every folder.
static constexpr std::string_view kDeviceNames[] = {"con", "prn",    "aux",
                                                    "nul", "conin$", "conout$"};

// Tests what stands before the first dot, less the blanks at its end, so "aux .txt" is judged as
// "aux".
static bool is_device_name(std::string_view name) {
  std::string_view before = name.substr(0, name.find('.'));
  while (!before.empty() && before.back() == ' ')
    before.remove_suffix(1);
  // Most names are longer or shorter than any device's.
  if (before.size() < 3 || before.size() > 7)
    return false;
  // The length check above keeps the writes within these seven bytes, the length of "conout$".
  char folded[7];
  for (size_t i = 0; i < before.size(); ++i) {
    char c = before[i];
    folded[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view base(folded, before.size());
  for (std::string_view device : kDeviceNames) {
    if (base == device)
      return true;
  }
  return base.size() == 4 &&
         (base.substr(0, 3) == "com" || base.substr(0, 3) == "lpt") &&
         base[3] >= '0' && base[3] <= '9';
}

// The bytes no Windows name holds: control characters and \ / : * ? " <
// > |. Every name of the record and the archive is checked byte by byte
// against it.
static constexpr std::array<bool, 256> kRefusedInNames = [] {
  std::array<bool, 256> refused{};
  for (int c = 0; c < 0x20; ++c)
    refused[static_cast<std::size_t>(c)] = true;
  for (char c : std::string_view("\\/:*?\"<>|\x7f"))
    refused[static_cast<unsigned char>(c)] = true;
  return refused;
}();

bool is_windows_file_name(std::string_view name) {
  // A dot at the end also refuses "." and "..".
  if (name.empty() || name.back() == '.' || name.back() == ' ')
    return false;
  for (char c : name) {
    if (kRefusedInNames[static_cast<unsigned char>(c)])
      return false;
  }
  return !is_device_name(name);
}

bool is_local_path(std::string_view windows_path) {
  if (windows_path.empty())
    return false;
  size_t start = 0;
  for (;;) {
    size_t end = windows_path.find('\\', start);
    if (!is_windows_file_name(windows_path.substr(start, end - start)))
      return false;
    if (end == std::string_view::npos)
      return true;
    // After a closing backslash `start` equals the size, so the next name is empty and the path is
    // refused.
    start = end + 1;
  }
}

bool is_game_path_text(std::string_view windows_path) {
  // One backslash goes, not more: "data\\" with two still ends in one and fails, while a lone "\"
  // becomes the empty path and passes.
  if (!windows_path.empty() && windows_path.back() == '\\')
    windows_path.remove_suffix(1);
  return windows_path.empty() || is_local_path(windows_path);
}

bool find_case_twin(std::string_view windows_path,
                    std::string& used,
                    std::string& other) {
  std::string spelled = game_spelling(windows_path);
  std::string parent;
  size_t start = 0;
  while (start < spelled.size()) {
    size_t end = spelled.find('\\', start);
    if (end == std::string::npos)
      end = spelled.size();
    std::string name = spelled.substr(start, end - start);
    std::string folded = fold_case(name);
    std::error_code ec;
    std::filesystem::path folder =
        parent.empty() ? std::filesystem::path(".") : game_path(parent);
    // Both spellings must be entries of their own: where the system finds
    // names without regard to letter case, the one the installer spells
    // need not be listed.
    bool listed = false;
    std::string twin;
    for (std::filesystem::directory_iterator it(folder, ec), last;
         !ec && it != last; it.increment(ec)) {
      std::string entry = it->path().filename().string();
      if (entry == name)
        listed = true;
      else if (twin.empty() && fold_case(entry) == folded)
        twin = entry;
    }
    // A component that is missing or could not be listed ends the search, as no twin can be told
    // from there on.
    if (!listed)
      return false;
    if (!twin.empty()) {
      used = parent.empty() ? name : parent + "\\" + name;
      other = parent.empty() ? twin : parent + "\\" + twin;
      return true;
    }
    parent = parent.empty() ? name : parent + "\\" + name;
    start = end + 1;
  }
  return false;
}
