#include "paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <system_error>
#include <unordered_map>

#include "beneath-posix.h"
#include "fold_case.h"

namespace fs = std::filesystem;

std::string path_key(std::string_view path) {
  return fold_case(path);
}

// The entry of `dir` of the same folded name as `name`, or `name` itself
// when there is an exact match or none at all. Only a name without an exact
// match costs a listing.
static std::string resolve_component(const fs::path& dir,
                                     const std::string& name) {
  std::error_code ec;
  if (fs::symlink_status(dir / name, ec).type() != fs::file_type::not_found)
    return name;
  return resolve_in(list_folder_names(dir.empty() ? fs::path(".") : dir), name);
}

// The listings kept while a HeldListings is alive, by the folder's path
// as game_path() builds it ("" for the game's folder). Never destroyed:
// nothing runs at exit that could need it, and none must be torn down
// under a late caller.
static int listings_held = 0;
static std::unordered_map<std::string, FolderNames>& held_listings() {
  static auto& listings = *new std::unordered_map<std::string, FolderNames>;
  return listings;
}

HeldListings::HeldListings() {
  ++listings_held;
}

HeldListings::~HeldListings() {
  if (--listings_held == 0)
    held_listings().clear();
}

// resolve_component() from the held listing of `dir`; `exists` says
// whether the entry is there. A folder that could not be listed whole is
// looked at as without a listing.
static std::string resolve_held(const std::string& dir_text,
                                const std::string& name,
                                bool& exists) {
  auto [at, listed] = held_listings().try_emplace(dir_text);
  if (listed)
    at->second = list_folder_names(dir_text.empty() ? fs::path(".")
                                                    : fs::path(dir_text));
  const FolderNames& names = at->second;
  if (!names.complete) {
    fs::path dir(dir_text);
    std::string resolved = resolve_component(dir, name);
    std::error_code ec;
    exists = fs::exists(dir / resolved, ec);
    return resolved;
  }
  std::string resolved = resolve_in(names, name);
  // A listed entry may be a link that leads nowhere; what lies below it
  // then lists as nothing, as it would without the listing.
  exists = names.exact.count(resolved) != 0;
  return resolved;
}

fs::path name_path(std::string_view name) {
  return fs::path(std::string(name));
}

fs::path game_path(std::string_view windows_path) {
  if (!is_game_path_text(windows_path))
    return {};
  // Built as text, one "/" between names: every name is a plain one (the
  // check above), and a path is made once, at the end.
  std::string result;
  bool exists_so_far = true;
  size_t start = 0;
  while (start < windows_path.size()) {
    size_t end = windows_path.find('\\', start);
    if (end == std::string_view::npos)
      end = windows_path.size();
    std::string name(windows_path.substr(start, end - start));
    if (exists_so_far && listings_held > 0) {
      name = resolve_held(result, name, exists_so_far);
    } else if (exists_so_far) {
      fs::path dir(result);
      name = resolve_component(dir, name);
      std::error_code ec;
      exists_so_far = fs::exists(dir / name, ec);
    }
    if (!result.empty())
      result += '/';
    result += name;
    start = end + 1;
  }
  return result.empty() ? fs::path(".") : fs::path(std::move(result));
}

std::string game_spelling(std::string_view windows_path) {
  fs::path path = game_path(windows_path);
  if (path.empty() || path == ".")
    return {};
  std::string spelled;
  for (const fs::path& part : path) {
    if (!spelled.empty())
      spelled += '\\';
    spelled += part.string();
  }
  return spelled;
}

FolderNames list_folder_names(const fs::path& folder) {
  FolderNames names;
  // A listing is a read: through links as the file layer reads.
  int fd = open_to_read_anywhere(folder.empty() ? fs::path(".") : folder,
                                 O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (fd < 0) {
    names.complete = errno == ENOENT;
    return names;
  }
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    names.complete = false;
    return names;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(listing);
    if (entry == nullptr) {
      names.complete = errno == 0;
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    names.by_case.try_emplace(fold_case(name), name);
    names.exact.insert(std::move(name));
  }
  closedir(listing);
  return names;
}

const std::string& resolve_in(const FolderNames& names,
                              const std::string& name) {
  if (names.exact.count(name) != 0)
    return name;
  auto match = names.by_case.find(fold_case(name));
  return match == names.by_case.end() ? name : match->second;
}
