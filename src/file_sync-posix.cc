#include "file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "beneath-posix.h"

namespace fs = std::filesystem;

bool sync_file(const fs::path& file) {
  // Read-only is enough to sync, so a read-only file syncs too.
  int fd = open_beneath(file, O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    return false;
  bool synced = fsync(fd) == 0;
  return close(fd) == 0 && synced;
}

bool sync_files(const std::vector<fs::path>& files) {
  if (files.empty())
    return true;
  // The first file's folder, on the same file system: the file itself may
  // be a link kept in TOLMBack, which is never opened.
  std::string name;
  int fd = open_parent(files.front(), name, true);
  if (fd < 0)
    return false;
  // One sync of the whole file system costs about as much as one sync of a
  // file, and also puts the new folders' entries on the disk.
  bool synced = syncfs(fd) == 0;
  return close(fd) == 0 && synced;
}

// Syncs the folder of the game folder `folder` ("" for the game folder
// itself), or with `all`, the whole file system it is on.
static bool sync_through_folder(const fs::path& folder, bool all) {
  int fd = open_beneath(folder.empty() ? fs::path(".") : folder,
                        O_RDONLY | O_DIRECTORY);
  if (fd < 0)
    return false;
  bool synced = (all ? syncfs(fd) : fsync(fd)) == 0;
  return close(fd) == 0 && synced;
}

bool sync_written(const fs::path& folder,
                  const std::vector<std::string>& /*names*/) {
  // Every file of the line at once, in one sync of the file system.
  return sync_through_folder(folder, true);
}

bool sync_folder(const fs::path& folder) {
  return sync_through_folder(folder, false);
}
