#include "file_look.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "beneath-posix.h"

namespace fs = std::filesystem;

bool copy_may_skip(const fs::path& /*file*/) {
  return false;
}

bool is_read_only(const fs::path& file) {
  struct stat info {};
  if (!look_through_links(file, info))
    return false;
  // No write bit at all is read-only as the player meant it, even for a
  // user whom the system would let write anyway.
  if ((info.st_mode & kWriteBits) == 0)
    return true;
  const std::string& text = file.native();
  if (!text.empty() && text.front() != '/' && !below_undo_folder(text))
    return faccessat(AT_FDCWD, text.c_str(), W_OK, 0) != 0;
  std::string name;
  int folder = open_parent(file, name);
  if (folder < 0 && folder != AT_FDCWD)
    return false;
  bool refused = faccessat(folder, name.c_str(), W_OK, 0) != 0;
  close_folder(folder);
  return refused;
}

fs::path file_behind_links(const fs::path& file) {
  fs::path end = end_of_links(file);
  if (end.empty() || end == file)
    return end;
  // A link that leads out of the game folder names a file of the player's
  // there on purpose (one sfall configuration shared by several games):
  // its folder may be reached, and only it.
  bool outside = end.is_absolute();
  for (const fs::path& name : end)
    outside = outside || name == "..";
  if (!outside)
    return end;
  std::error_code ec;
  fs::path absolute = fs::absolute(end, ec);
  if (ec)
    return {};
  std::string folder = absolute.parent_path().native();
  reach_folder_outside(folder);
  return absolute;
}

bool is_dangling_link(const fs::path& file) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(file, ec)) &&
         !fs::exists(fs::status(file, ec));
}

// What a look that succeeded (`looked`) saw in `info`; a look that failed
// tells "absent" only when nothing is at the name, else "unknown".
static EntryKind kind_seen(bool looked, const struct stat& info) {
  if (!looked)
    return errno == ENOENT || errno == ENOTDIR ? EntryKind::absent
                                               : EntryKind::unknown;
  if (S_ISREG(info.st_mode))
    return EntryKind::file;
  if (S_ISDIR(info.st_mode))
    return EntryKind::folder;
  if (S_ISLNK(info.st_mode))
    return EntryKind::link;
  return EntryKind::other;
}

EntryKind entry_kind(const fs::path& path) {
  struct stat info {};
  bool looked = look_at(path, info);
  return kind_seen(looked, info);
}

bool is_below_game_folder(const fs::path& path) {
  int fd = open_beneath(path, O_PATH);
  if (fd < 0)
    return false;
  close(fd);
  return true;
}

// Only the Windows build asks this (its XCOPY writes into the file it
// finds); the built-in copy replaces targets whole, links included.
bool leads_out_of_game_folder(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status))
    return false;
  fs::path end = fs::canonical(path, ec);
  fs::path game = fs::canonical(".", ec);
  if (ec)
    return true;
  auto [mismatch, rest] =
      std::mismatch(game.begin(), game.end(), end.begin(), end.end());
  if (mismatch != game.end() || rest == end.end())
    return true;
  return fs::is_regular_file(status) && fs::hard_link_count(path, ec) > 1;
}

bool list_entries_of(const fs::path& folder,
                     std::vector<ListedEntry>& entries) {
  // A listing is a read: through links as the file layer reads.
  int fd = open_to_read_anywhere(folder.empty() ? fs::path(".") : folder,
                                 O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (fd < 0)
    return errno == ENOENT;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return false;
  }
  bool whole = true;
  for (;;) {
    errno = 0;
    const dirent* found = readdir(listing);
    if (found == nullptr) {
      whole = errno == 0;
      break;
    }
    std::string_view name = found->d_name;
    if (name == "." || name == "..")
      continue;
    ListedEntry entry;
    entry.name = name;
    entry.file = found->d_type == DT_REG;
    if (found->d_type == DT_LNK || found->d_type == DT_UNKNOWN) {
      // What a link leads to, or an entry the listing did not type.
      struct stat info {};
      if (fstatat(dirfd(listing), found->d_name, &info, 0) == 0)
        entry.file = S_ISREG(info.st_mode);
      else
        entry.unknown = errno != ENOENT;
    }
    entries.push_back(std::move(entry));
  }
  closedir(listing);
  return whole;
}

EntryKind kind_through_links(const fs::path& path) {
  struct stat info {};
  bool looked = look_through_links(path, info);
  return kind_seen(looked, info);
}

bool file_size_of(const fs::path& file, std::uint64_t& size) {
  struct stat info {};
  if (!look_through_links(file, info) || !S_ISREG(info.st_mode))
    return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool link_text_of(const fs::path& link, std::string& text) {
  return read_link_text(link, text);
}
