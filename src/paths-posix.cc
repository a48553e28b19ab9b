#include "paths.h"

#include <string>
#include <system_error>

namespace fs = std::filesystem;

static bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z')
      x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z')
      y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y)
      return false;
  }
  return true;
}

static std::string ascii_lower(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The entry of `dir` spelled like `name` but for letter case, or `name`
// itself when there is an exact match or none at all.
static std::string resolve_component(const fs::path& dir,
                                     const std::string& name) {
  std::error_code ec;
  if (fs::symlink_status(dir / name, ec).type() != fs::file_type::not_found)
    return name;
  fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (equal_ignoring_ascii_case(entry, name))
      return entry;
  }
  return name;
}

fs::path game_path(std::string_view windows_path) {
  fs::path result;
  bool exists_so_far = true;
  size_t start = 0;
  while (start <= windows_path.size()) {
    size_t end = windows_path.find('\\', start);
    if (end == std::string_view::npos)
      end = windows_path.size();
    std::string name(windows_path.substr(start, end - start));
    if (!name.empty() && name != "." && name != "..") {
      if (exists_so_far) {
        name = resolve_component(result, name);
        std::error_code ec;
        exists_so_far = fs::exists(result / name, ec);
      }
      result /= name;
    } else if (name == "..") {
      result /= name;
    }
    start = end + 1;
  }
  return result.empty() ? fs::path(".") : result;
}

FolderNames list_folder_names(const fs::path& folder) {
  FolderNames names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    names.by_case.try_emplace(ascii_lower(name), name);
    names.exact.insert(std::move(name));
  }
  return names;
}

const std::string& resolve_in(const FolderNames& names,
                              const std::string& name) {
  if (names.exact.count(name) != 0)
    return name;
  auto match = names.by_case.find(ascii_lower(name));
  return match == names.by_case.end() ? name : match->second;
}
