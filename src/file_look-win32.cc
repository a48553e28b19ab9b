#include "file_look.h"

#include <windows.h>

#include <string>
#include <vector>

#include "beneath-win32.h"

namespace fs = std::filesystem;

bool is_read_only(const fs::path& file) {
  DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool copy_may_skip(const fs::path& file) {
  DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

fs::path file_behind_links(const fs::path& file) {
  std::wstring end = final_path(file);
  if (end.empty())
    return file;
  // The file in its own folder under its own name is no link, even when
  // the folder is reached through one.
  fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::wstring own = final_path(folder);
  if (!own.empty() && own.back() != L'\\')
    own += L'\\';
  if (!own.empty() && same_name(own + file.filename().wstring(), end))
    return file;
  return fs::path(end);
}

bool is_dangling_link(const fs::path& file) {
  DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         final_path(file).empty();
}

EntryKind entry_kind(const fs::path& path) {
  HANDLE handle = open_entry(path, kLookAccess);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // (Under Wine a Unix link to nothing is not seen at all.)
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? EntryKind::absent
               : EntryKind::unknown;
  }
  EntryKind kind =
      look_at(handle, folder_final_path(path), path.filename()).kind;
  CloseHandle(handle);
  return kind;
}

bool is_below_game_folder(const fs::path& path) {
  HANDLE handle = open_followed(path);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  bool below = stays_in_game(handle_final_path(handle), path);
  CloseHandle(handle);
  return below;
}

bool leads_out_of_game_folder(const fs::path& path) {
  HANDLE handle = open_followed(path);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Nothing there, or nothing to write through; what cannot be looked at
    // may lead anywhere.
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  bool out = GetFileType(handle) != FILE_TYPE_DISK ||
             !GetFileInformationByHandle(handle, &info) ||
             !lies_in_game_folder(handle_final_path(handle)) ||
             ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
              info.nNumberOfLinks > 1);
  CloseHandle(handle);
  return out;
}

// The name of the entry `entry` of `folder` as the listing gave it, whole:
// a name holding a backslash is one name, where a Windows path would take
// it for several.
static std::string listed_name(const fs::path& folder, const fs::path& entry) {
  const fs::path::string_type& whole = entry.native();
  const fs::path::string_type& base = folder.native();
  if (base.empty())
    return entry.filename().string();
  // A name that a Windows path takes for a drive ("a:b") replaced the
  // folder instead of being joined to it: the path is the name.
  if (whole.size() <= base.size() || whole.compare(0, base.size(), base) != 0)
    return entry.string();
  std::size_t start = base.size();
  fs::path::value_type last = base.back();
  if (last != fs::path::preferred_separator && last != '/')
    ++start;  // the separator the listing put between them
  return fs::path(whole.substr(start)).string();
}

bool list_entries_of(const fs::path& folder,
                     std::vector<ListedEntry>& entries) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec)
    return ec == std::errc::no_such_file_or_directory;
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    ListedEntry entry;
    entry.name = listed_name(folder, it->path());
    std::error_code kind_error;
    entry.file = it->is_regular_file(kind_error);
    entry.unknown = !entry.file && kind_error &&
                    kind_error != std::errc::no_such_file_or_directory;
    entries.push_back(std::move(entry));
  }
  return !ec;
}

EntryKind kind_through_links(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  switch (status.type()) {
    case fs::file_type::not_found:
      return EntryKind::absent;
    case fs::file_type::regular:
      return EntryKind::file;
    case fs::file_type::directory:
      return EntryKind::folder;
    case fs::file_type::none:
    case fs::file_type::unknown:
      return EntryKind::unknown;
    default:
      return EntryKind::other;
  }
}

bool file_size_of(const fs::path& file, std::uint64_t& size) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(file, ec)))
    return false;
  std::uintmax_t got = fs::file_size(file, ec);
  if (ec)
    return false;
  size = static_cast<std::uint64_t>(got);
  return true;
}

bool link_text_of(const fs::path& link, std::string& text) {
  std::error_code ec;
  fs::path target = fs::read_symlink(link, ec);
  if (ec)
    return false;
  text = target.string();
  return true;
}
