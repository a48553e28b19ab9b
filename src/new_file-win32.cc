/*
 * Creates files with CREATE_NEW, which never overwrites, and folders one part at a time from the
 * top. Folders and files written with content are also checked for their place by handle or path
 * before anything further is put into them.
 */
#include "new_file.h"

#include <windows.h>

#include "beneath-win32.h"
#include "file_remove-win32.h"

namespace fs = std::filesystem;

bool create_new_file(const fs::path& file) {
  // Share mode 0 keeps others from opening the file until it is closed below.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  return CloseHandle(handle) != 0;
}

bool make_folders(const fs::path& folder) {
  fs::path made;
  for (const fs::path& part : folder) {
    // For .\a\b this grows through ".", ".\a" and ".\a\b"; the first is skipped and the other two
    // are made or found.
    made /= part;
    if (part == ".")
      continue;
    // Each folder on the way is checked before anything is made in it.
    if (!CreateDirectoryW(made.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
    // Runs for parts just made and parts already there alike, since ERROR_ALREADY_EXISTS does not
    // tell what the entry is.
    if (!is_game_folder_part(made))
      return false;
  }
  // An empty path has no parts and so counts as a failure.
  return !made.empty();
}

NewFile write_new_file(const fs::path& file, std::string_view bytes) {
  return write_new_file(file, [&](const PutBytes& put) { return put(bytes); });
}

NewFile write_new_file(const fs::path& file,
                       const std::function<bool(const PutBytes& put)>& write) {
  // CREATE_NEW fails at any entry of that name, a link to nothing too.
  HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE | kLookAccess | DELETE,
                           FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    // Read at once, before another call can replace it.
    DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
               ? NewFile::in_the_way
               : NewFile::not_made;
  }
  if (!is_file_itself(out, file)) {
    // Made somewhere else after all (the folder was swapped meanwhile).
    delete_opened(out);
    CloseHandle(out);
    return NewFile::not_made;
  }
  bool whole =
      write([&](std::string_view piece) { return append_all(out, piece); }) &&
      FlushFileBuffers(out) != 0;
  // The handle is closed first, whether or not the write went well; a file that failed is not
  // removed here.
  return CloseHandle(out) != 0 && whole ? NewFile::written : NewFile::failed;
}
