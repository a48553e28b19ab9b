#include "file_copy.h"

#include <windows.h>

#include <vector>

#include "beneath-win32.h"
#include "file_look.h"
#include "file_remove.h"
#include "fingerprint.h"

namespace fs = std::filesystem;

// The attributes a copy carries over from its source, as XCOPY /K does.
static constexpr DWORD kCopiedAttributes =
    kKeptAttributes | FILE_ATTRIBUTE_READONLY;

// Copies what `in` holds from its start into `out`; false, the last error
// set, when a read or a write failed or wrote less than it was given.
static bool copy_contents(HANDLE in, HANDLE out) {
  std::vector<char> chunk(kCopyChunk);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(in, chunk.data(), kCopyChunk, &read, nullptr))
      return false;
    if (read == 0)
      return true;
    DWORD written = 0;
    if (!WriteFile(out, chunk.data(), read, &written, nullptr))
      return false;
    if (written != read) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
  }
}

// Opens `from` to read it as the source of a copy, not blocking at a
// device or pipe: what is there is looked at first. Inside TOLMBack no link
// is followed. False, `error` set, when it is no file to copy.
static HANDLE open_source(const fs::path& from, std::error_code& error) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (in_undo_folder(from))
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE look = CreateFileW(from.c_str(), kLookAccess, kShareAll, nullptr,
                            OPEN_EXISTING, flags, nullptr);
  if (look == INVALID_HANDLE_VALUE) {
    error = last_error();
    return look;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  bool file =
      GetFileType(look) == FILE_TYPE_DISK &&
      GetFileInformationByHandle(look, &info) &&
      (info.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      (!in_undo_folder(from) || stays_in_game(handle_final_path(look), from));
  HANDLE in = INVALID_HANDLE_VALUE;
  if (file) {
    in = ReOpenFile(look, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    FILE_FLAG_SEQUENTIAL_SCAN);
    if (in == INVALID_HANDLE_VALUE)
      error = last_error();
  } else {
    error = std::make_error_code(std::errc::invalid_argument);
  }
  CloseHandle(look);
  return in;
}

bool copy_file_exact(const fs::path& from,
                     const fs::path& to,
                     std::error_code& error,
                     std::uint64_t* print) {
  error.clear();
  HANDLE in = open_source(from, error);
  if (in == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION source{};
  if (!GetFileInformationByHandle(in, &source)) {
    error = last_error();
    CloseHandle(in);
    return false;
  }
  // Inside TOLMBack no link on the way puts the copy elsewhere.
  if (in_undo_folder(to) && !is_game_folder_part(to.parent_path())) {
    error = std::make_error_code(std::errc::not_a_directory);
    CloseHandle(in);
    return false;
  }
  // A leftover file of an earlier copy goes; a folder or link in the way
  // stays, and the new file cannot be made.
  remove_file(to);
  HANDLE out = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    error = last_error();
    CloseHandle(in);
    return false;
  }
  bool copied = copy_contents(in, out) &&
                SetFileTime(out, nullptr, &source.ftLastAccessTime,
                            &source.ftLastWriteTime);
  if (!copied)
    error = last_error();
  if (!CloseHandle(out) && copied) {
    error = last_error();
    copied = false;
  }
  CloseHandle(in);
  if (copied) {
    DWORD attributes = source.dwFileAttributes & kCopiedAttributes;
    if (!SetFileAttributesW(
            to.c_str(), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL)) {
      error = last_error();
      copied = false;
    }
  }
  if (copied && print != nullptr && !fingerprint_file(to, *print)) {
    error = last_error();
    copied = false;
  }
  if (!copied)
    remove_file(to);
  return copied;
}

bool keep_as(const fs::path& file,
             const fs::path& saved,
             std::error_code& error) {
  remove_file(saved);
  if (CreateHardLinkW(saved.c_str(), file.c_str(), nullptr))
    return true;
  return copy_file_exact(file, saved, error);
}

bool copy_file_new(const fs::path& from,
                   const fs::path& to,
                   std::error_code& error,
                   std::uint64_t* print) {
  // Made here, so nothing of anyone else's is in the way.
  if (entry_kind(to) != EntryKind::absent) {
    error = std::make_error_code(std::errc::file_exists);
    return false;
  }
  return copy_file_exact(from, to, error, print);
}

// A link kept as a link where the standard library can make one (not under
// Wine, which makes no link).
bool keep_link_as(const fs::path& link, const fs::path& saved) {
  std::error_code ec;
  fs::remove(saved, ec);
  fs::copy_symlink(link, saved, ec);
  return !ec;
}
