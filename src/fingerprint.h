#ifndef TOLM_FINGERPRINT_H_
#define TOLM_FINGERPRINT_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Fingerprints of file contents, so that the undo record can tell a file
// that still holds what the installer wrote from one changed since.

// A 64-bit fingerprint of the file's bytes. False when the path is no
// regular file or cannot be read to its end.
bool fingerprint_file(const std::filesystem::path& file, std::uint64_t& print);

// Bytes at offsets of a file, given in rising order of offset.
using ByteEdits = std::vector<std::pair<std::uint64_t, char>>;

// The fingerprint the file would have with `edits` written into it; edits
// past its end are left out.
bool fingerprint_file_with(const std::filesystem::path& file,
                           const ByteEdits& edits,
                           std::uint64_t& print);

// The same for the bytes in memory.
std::uint64_t fingerprint_bytes(std::string_view bytes);

// The fingerprint of the bytes `read` hands over: it is called with a
// buffer and its size until it returns 0, and returns how many bytes it
// put in.
std::uint64_t fingerprint_stream(
    const std::function<std::size_t(char* data, std::size_t size)>& read);

// The fingerprint of the bytes `give` hands to the function it is given,
// piece by piece, in `print`; false when `give` says false.
bool fingerprint_pieces(
    const std::function<bool(const std::function<void(std::string_view)>&)>&
        give,
    std::uint64_t& print);

// The bytes a copy that reads its source again checks at a time, against
// the fingerprint of each such piece taken before.
inline constexpr std::size_t kCheckedChunk = std::size_t{1} << 17;

// Bytes read to be written later, one file after another, in room taken
// once and never filled in ahead, so that what stays unused is
// never touched.
struct HeldBytes {
  char* room = nullptr;  // not owned
  std::size_t size = 0;
  std::size_t capacity = 0;
  const char* data() const { return room; }
  std::string_view view(std::size_t at, std::size_t count) const {
    return {room + at, count};
  }
};

// Reads the open `handle` (from open_to_read) up to `size` bytes or its
// end: `print` the fingerprint of what was read and `got` how many bytes.
// With `held` (for a known `size` that fits in its room), the bytes are
// appended to it; with `chunks`, the fingerprint of each kCheckedChunk
// bytes in turn (the last piece maybe shorter) is appended to it. False
// when a read fails.
bool read_fingerprinted(int handle,
                        std::uint64_t size,
                        std::uint64_t& print,
                        std::uint64_t& got,
                        HeldBytes* held,
                        std::vector<std::uint64_t>* chunks);

// What a path holds: nothing, a file with its fingerprint, or something
// that is no file to read (a folder, FIFO, socket or device, never opened
// for reading).
struct Contents {
  bool absent = false;
  bool file = false;
  std::uint64_t print = 0;
  // Something is there, a regular file or of a kind that could not be told,
  // but it could not be read to its end (no permission, an error of the
  // disk): nothing is known of what it holds.
  bool unreadable = false;
  // A symbolic link looked at as the link itself, and where it points.
  bool link = false;
  std::string link_text;
};
Contents contents_of(const std::filesystem::path& path);
// The same, but a symbolic link is taken as the link, dangling or not.
Contents link_or_contents_of(const std::filesystem::path& path);

// True when the file `part` holds the first bytes of the file `whole`, or
// all of them: what a copy of `whole` cut short leaves.
bool is_beginning_of(const std::filesystem::path& part,
                     const std::filesystem::path& whole);

// True when `now` is nothing (`absent`) or the file with `print`.
bool holds(const Contents& now, bool absent, std::uint64_t print);

// A fingerprint as the record writes it: sixteen lowercase hex digits.
std::string fingerprint_text(std::uint64_t print);

#endif  // TOLM_FINGERPRINT_H_
