#include "scratch_dir.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "tolm-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    abort();
  path_ = pattern;
  // Readable and enterable by the unprivileged user some tests run as.
  fs::permissions(path_, fs::perms::all, fs::perm_options::replace);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!previous_.empty())
    fs::current_path(previous_, ec);
  // Tests may leave read-only folders behind; open them up first.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

void ScratchDir::enter() {
  if (previous_.empty())
    previous_ = fs::current_path();
  fs::current_path(path_);
}

void write_file(const fs::path& file, std::string_view contents) {
  if (file.has_parent_path())
    fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}
