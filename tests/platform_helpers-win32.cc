/*
 * Sets up the tests' files and folders through Win32 attributes and directory calls.
 * give_keepable_marks and keepable_marks work as a pair: kKeptAttributes must hold each attribute
 * the first sets, or the second would not show its loss. Both folder makers take
 * CreateDirectoryW's success as proof that a name was free.
 */
#include "platform_helpers.h"

#include <windows.h>

#include <cstdlib>

namespace fs = std::filesystem;

// The attributes a rewrite in a file's place carries over.
static constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

fs::path make_scratch_folder() {
  fs::path base = fs::temp_directory_path();
  std::string process = std::to_string(GetCurrentProcessId());
  for (unsigned attempt = 0; attempt < 100000; ++attempt) {
    // With process 12 and a tick count of 5000, the names tried are tolm-test-12-5000, then 5001
    // if the tick has not moved.
    fs::path folder = base / ("tolm-test-" + process + "-" +
                              std::to_string(GetTickCount() + attempt));
    if (CreateDirectoryW(folder.c_str(), nullptr) != 0)
      return folder;
  }
  std::abort();
}

void mark_read_only(const fs::path& file) {
  DWORD attributes = GetFileAttributesW(file.c_str());
  SetFileAttributesW(file.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
}

bool read_without_right_to(const fs::path&, const std::function<void()>&) {
  return false;
}

void give_keepable_marks(const fs::path& file) {
  // This replaces the whole attribute set, so read-only and archive are cleared.
  SetFileAttributesW(
      file.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
}

std::string keepable_marks(const fs::path& file) {
  DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return "missing";
  // The mask drops attributes outside the kept set; after give_keepable_marks the text is
  // "attributes 8194" (0x2000 + 0x2).
  return "attributes " + std::to_string(attributes & kKeptAttributes);
}

std::string caught_copy_line(int /*files*/) {
  return "";
}

bool names_fold_beyond_ascii() {
  return true;
}

fs::path make_other_kind_entry(const fs::path& folder) {
  return folder / "NUL";
}

fs::path make_other_volume_folder() {
  // Wine's drive Z: is the Unix root; its memory file system is another
  // one than the prefix's drive C:, where the scratch folders lie.
  const fs::path shm = L"Z:\\dev\\shm";
  DWORD attributes = GetFileAttributesW(shm.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so the directory test alone would accept a missing
  // path.
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return {};
  std::string process = std::to_string(GetCurrentProcessId());
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    fs::path folder = shm / ("tolm-test-" + process + "-" +
                             std::to_string(GetTickCount() + attempt));
    if (CreateDirectoryW(folder.c_str(), nullptr) != 0)
      return folder;
  }
  // Running out of names gives the same empty path as having no such volume, not an abort.
  return {};
}
