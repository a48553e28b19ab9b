#include "file_names.h"

#include <sys/stat.h>

#include <system_error>

#include "beneath-posix.h"
#include "file_copy.h"
#include "file_look.h"
#include "file_move.h"
#include "file_remove.h"
#include "file_sync.h"

namespace fs = std::filesystem;

bool count_file_names(const fs::path& file, std::uint64_t& names) {
  struct stat info {};
  if (!look_through_links(file, info) || !S_ISREG(info.st_mode))
    return false;
  names = static_cast<std::uint64_t>(info.st_nlink);
  return true;
}

bool make_file_its_own(const fs::path& file) {
  std::uint64_t names = 0;
  if (!count_file_names(file, names))
    return false;
  if (names <= 1)
    return true;
  // A link's own name is not replaced by a file.
  if (entry_kind(file) != EntryKind::file)
    return false;
  // The copy beside it, then over it: a crash in between leaves the file
  // as it was, beside a part of its copy.
  fs::path copy = copy_temp_path(file);
  std::error_code error;
  if (!copy_file_exact(file, copy, error))
    return false;
  if (!sync_file(copy) || !replace_file(copy, file)) {
    remove_file(copy);
    return false;
  }
  return count_file_names(file, names) && names == 1;
}
