/*
 * Gives a test a throwaway folder, plus the file helpers that fill folders and compare their
 * contents. The constructor makes the folder, enter() can move the process into it, and the
 * destructor moves back out before it deletes the tree. File system errors during that clean-up go
 * into an error code and are dropped, so a failed removal does not throw out of the destructor.
 */
#include "scratch_dir.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "platform_helpers.h"

namespace fs = std::filesystem;

ScratchDir::ScratchDir() : path_(make_scratch_folder()) {}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!previous_.empty())
    fs::current_path(previous_, ec);
  // Tests may leave read-only folders and files behind (Windows removes no
  // read-only file); open them up first.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Permissions set through a link would land on its target, which may lie outside the scratch
    // folder.
    if (!it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                      ec);
  }
  fs::remove_all(path_, ec);
}

void ScratchDir::enter() {
  // Only the first call records where to return to; a second would record the scratch folder
  // itself.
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

static std::string hex_byte(char c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Unsigned first: a negative char would shift to a negative index into kDigits.
  unsigned char value = static_cast<unsigned char>(c);
  return std::string("0x") + kDigits[value >> 4] + kDigits[value & 0xf];
}

std::string first_difference(std::string_view expected,
                             std::string_view actual) {
  size_t common = std::min(expected.size(), actual.size());
  for (size_t i = 0; i < common; ++i) {
    if (expected[i] != actual[i]) {
      return "byte " + std::to_string(i) + ": " + hex_byte(actual[i]) +
             ", not " + hex_byte(expected[i]);
    }
  }
  if (expected.size() != actual.size()) {
    return std::to_string(actual.size()) + " bytes, not " +
           std::to_string(expected.size());
  }
  return "";
}
