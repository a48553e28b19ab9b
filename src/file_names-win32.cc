#include "file_names.h"

#include <windows.h>

#include "beneath-win32.h"

namespace fs = std::filesystem;

bool count_file_names(const fs::path& file, std::uint64_t& names) {
  HANDLE handle = open_followed(file);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool told = GetFileType(handle) == FILE_TYPE_DISK &&
              GetFileInformationByHandle(handle, &info) &&
              (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(handle);
  if (told)
    names = info.nNumberOfLinks;
  return told;
}

// A copy made through this system's interface cannot keep all of what the
// file is (under Wine its Unix permission bits, which a new file of an
// executable's name gets otherwise): a file with a second name is left as
// it is, and not written.
bool make_file_its_own(const fs::path& file) {
  std::uint64_t names = 0;
  return count_file_names(file, names) && names <= 1;
}
