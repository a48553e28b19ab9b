/*
 * Works out a copy's temporary path from text alone, touching no disk.
 */
#include "file_copy.h"

namespace fs = std::filesystem;

fs::path copy_temp_path(const fs::path& target) {
  fs::path name = target.filename();
  // Added after the extension: "a.dat" gives "a.dat.tolm-part", so "a.txt" cannot collide.
  name += ".tolm-part";
  return target.parent_path() / name;
}
