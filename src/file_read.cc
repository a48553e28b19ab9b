/*
 * Builds reads that do not depend on the system on top of open_to_read, read_some and close_read.
 * Those that open a handle here also close it, while read_up_to leaves its caller's handle open.
 * read_stream_of stands apart and uses the standard library's file stream.
 */
#include "file_read.h"

#include <fstream>
#include <istream>
#include <streambuf>

namespace fs = std::filesystem;

Readable readable_file(const fs::path& file) {
  ReadOpen how;
  int handle = open_to_read(file, how);
  if (handle >= 0) {
    close_read(handle);
    return Readable::yes;
  }
  // Without link_text a link is not reported, so what remains for no is absent or not_a_file.
  return how == ReadOpen::failed ? Readable::unknown : Readable::no;
}

bool read_stream_of(const fs::path& file,
                    const std::function<bool(std::istream& in)>& read) {
  // Anywhere on the disk: no file of the game folder.
  std::error_code ec;
  // Asked before the open, since opening a FIFO could wait for a writer.
  if (!fs::is_regular_file(file, ec))
    return false;
  std::ifstream in(file, std::ios::binary);
  return in.is_open() && read(in);
}

namespace {
// A stream's buffer that reads an open handle (from open_to_read) a chunk
// at a time, and keeps whether a read failed.
class HandleReader : public std::streambuf {
 public:
  explicit HandleReader(int handle) : handle_(handle) {}
  bool failed() const { return failed_; }

 protected:
  int_type underflow() override {
    long long got = read_some(handle_, chunk_, sizeof chunk_);
    if (got <= 0) {
      // The stream sees an error as a plain end, so the difference is kept here for failed().
      failed_ = failed_ || got < 0;
      return traits_type::eof();
    }
    setg(chunk_, chunk_, chunk_ + got);
    // to_int_type keeps a byte 0xFF apart from eof: it becomes 255, not -1.
    return traits_type::to_int_type(chunk_[0]);
  }

 private:
  int handle_;
  bool failed_ = false;
  char chunk_[1 << 16];
};
}  // namespace

bool read_contents_stream(const fs::path& file,
                          const std::function<bool(std::istream& in)>& read) {
  ReadOpen how;
  int handle = open_to_read(file, how);
  if (handle < 0)
    return false;
  HandleReader reader(handle);
  std::istream in(&reader);
  bool done = read(in);
  close_read(handle);
  // A `read` content with a file cut short by an error still gives false.
  return done && !reader.failed();
}

bool read_contents(const fs::path& file, std::string& bytes) {
  bytes.clear();
  ReadOpen how;
  std::uint64_t size = kUnknownSize;
  int handle = open_to_read(file, how, nullptr, &size);
  if (handle < 0)
    return false;
  // kUnknownSize is the largest 64-bit value, and reserving that much would throw.
  if (size != kUnknownSize)
    bytes.reserve(static_cast<std::size_t>(size));
  char chunk[1 << 16];
  long long got = 0;
  while ((got = read_some(handle, chunk, sizeof chunk)) > 0)
    bytes.append(chunk, static_cast<std::size_t>(got));
  close_read(handle);
  return got == 0;
}

long long read_up_to(int handle, char* data, std::size_t size) {
  std::size_t have = 0;
  // With size 10 and reads of 6, 3 and 0 bytes the result is 9. An error after some bytes gives
  // -1, and their count is lost.
  while (have < size) {
    long long n = read_some(handle, data + have, size - have);
    if (n < 0)
      return -1;
    if (n == 0)
      break;
    have += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(have);
}
