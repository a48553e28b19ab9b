/*
 * Builds temporary names, removes files in batches, and probes or reads files. Both functions that
 * call open_to_read() close the handle they get before returning.
 */
#include "file_ops.h"

#include <fstream>

namespace fs = std::filesystem;

// Appends to the whole name, so data/x.PRO gives data/x.PRO.tolm-part and names differing only in
// extension stay distinct.
fs::path copy_temp_path(const fs::path& target) {
  fs::path name = target.filename();
  name += ".tolm-part";
  return target.parent_path() / name;
}

std::vector<char> remove_files(const std::vector<fs::path>& files) {
  // One char per file, in input order; unlike vector<bool>, no two results share a byte.
  std::vector<char> removed(files.size(), 0);
  // remove_file() touches nothing but the file and its folder.
  at_once(files.size(),
          [&](std::size_t i) { removed[i] = remove_file(files[i]); });
  return removed;
}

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
  // The size only reserves memory; the loop decides the length.
  if (size != kUnknownSize)
    bytes.reserve(static_cast<std::size_t>(size));
  char chunk[1 << 16];
  long long got = 0;
  while ((got = read_some(handle, chunk, sizeof chunk)) > 0)
    bytes.append(chunk, static_cast<std::size_t>(got));
  close_read(handle);
  // A negative count means a failed read, and `bytes` then keeps the part already read.
  return got == 0;
}
