#include "file_read.h"

#include <fstream>

namespace fs = std::filesystem;

Readable readable_file(const fs::path& file) {
  ReadOpen how;
  int handle = open_to_read(file, how);
  if (handle >= 0) {
    close_read(handle);
    return Readable::yes;
  }
  return how == ReadOpen::failed ? Readable::unknown : Readable::no;
}

bool read_stream_of(const fs::path& file,
                    const std::function<bool(std::istream& in)>& read) {
  // Anywhere on the disk: no file of the game folder.
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    return false;
  std::ifstream in(file, std::ios::binary);
  return in.is_open() && read(in);
}

bool read_contents(const fs::path& file, std::string& bytes) {
  bytes.clear();
  ReadOpen how;
  std::uint64_t size = kUnknownSize;
  int handle = open_to_read(file, how, nullptr, &size);
  if (handle < 0)
    return false;
  if (size != kUnknownSize)
    bytes.reserve(static_cast<std::size_t>(size));
  char chunk[1 << 16];
  long long got = 0;
  while ((got = read_some(handle, chunk, sizeof chunk)) > 0)
    bytes.append(chunk, static_cast<std::size_t>(got));
  close_read(handle);
  return got == 0;
}
