/*
 * Hashes files, memory and streamed pieces with 64-bit XXH3, whose result does not depend on how
 * the bytes are split, so prints from the different functions can be compared. Paths go through
 * open_to_read(), which gives a handle and the size at opening; the read loops stop at that size
 * or at the file's end, whichever comes first. The plain static buffers are shared between calls,
 * so the functions using them must not run on two threads at once, while fingerprint_open() has a
 * buffer per thread.
 */
#include "fingerprint.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "file_read.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace fs = std::filesystem;

// Bytes read at a time.
static constexpr std::size_t kChunkSize = 1 << 16;

// Fingerprints what the open `handle` holds, `size` bytes as it was
// opened (or up to its end), with `edits` written into it; false when a
// read fails.
static bool fingerprint_open(int handle,
                             std::uint64_t size,
                             const ByteEdits& edits,
                             std::uint64_t& print) {
  // One buffer for every file a thread reads, read into straight from the
  // system: the installer fingerprints thousands of small files.
  thread_local char chunk[kChunkSize];
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  std::uint64_t at = 0;  // offset of the chunk's first byte
  auto edit = edits.begin();
  while (at < size) {
    long long n = read_some(handle, chunk,
                            static_cast<std::size_t>(std::min<std::uint64_t>(
                                sizeof chunk, size - at)));
    if (n < 0)
      return false;
    if (n == 0)
      break;
    auto got = static_cast<std::size_t>(n);
    // Edits are put in after the read and before the hash, so the file itself stays as it is. The
    // iterator only moves forward, which is why the edits must come in rising order: with `at`
    // 65536, an edit at 65540 lands in chunk[4]. One past the last byte read is never reached.
    for (; edit != edits.end() && edit->first < at + got; ++edit)
      chunk[static_cast<std::size_t>(edit->first - at)] = edit->second;
    XXH3_64bits_update(&state, chunk, got);
    at += got;
  }
  print = XXH3_64bits_digest(&state);
  return true;
}

bool read_fingerprinted(int handle,
                        std::uint64_t size,
                        std::uint64_t& print,
                        std::uint64_t& got,
                        HeldBytes* held,
                        std::vector<std::uint64_t>* chunks) {
  got = 0;
  // An unknown size cannot be checked against the room, so it goes to the loop below, as does a
  // file larger than what is left: with capacity 1000 and 900 held, at most 100 bytes are taken
  // here. Comparing with the remainder avoids a sum that could overflow.
  if (held != nullptr && size != kUnknownSize &&
      size <= held->capacity - held->size) {
    // Read straight into the bytes kept, fingerprinted in one go.
    char* start = held->room + held->size;
    long long n = read_up_to(handle, start, static_cast<std::size_t>(size));
    if (n < 0)
      return false;
    got = static_cast<std::uint64_t>(n);
    held->size += static_cast<std::size_t>(n);
    print = XXH3_64bits(start, static_cast<std::size_t>(n));
    return true;
  }
  static char chunk[kCheckedChunk];
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  while (got < size) {
    // Each piece must be full except the last, so that the prints in `chunks` stand for fixed
    // offsets: 300000 bytes give pieces of 131072, 131072 and 37856.
    long long n = read_up_to(handle, chunk,
                             static_cast<std::size_t>(std::min<std::uint64_t>(
                                 sizeof chunk, size - got)));
    if (n < 0)
      return false;
    if (n == 0)
      break;
    auto piece = static_cast<std::size_t>(n);
    XXH3_64bits_update(&state, chunk, piece);
    if (chunks != nullptr)
      chunks->push_back(XXH3_64bits(chunk, piece));
    got += piece;
  }
  print = XXH3_64bits_digest(&state);
  return true;
}

bool fingerprint_file(const fs::path& file, std::uint64_t& print) {
  return fingerprint_file_with(file, {}, print);
}

bool fingerprint_file_with(const fs::path& file,
                           const ByteEdits& edits,
                           std::uint64_t& print) {
  ReadOpen how;
  std::uint64_t size = kUnknownSize;
  int handle = open_to_read(file, how, nullptr, &size);
  if (handle < 0)
    return false;
  bool read = fingerprint_open(handle, size, edits, print);
  close_read(handle);
  return read;
}

bool fingerprint_pieces(
    const std::function<bool(const std::function<void(std::string_view)>&)>&
        give,
    std::uint64_t& print) {
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  bool given = give([&](std::string_view piece) {
    XXH3_64bits_update(&state, piece.data(), piece.size());
  });
  // Set even when `give` says false; it then covers only the pieces handed over so far.
  print = XXH3_64bits_digest(&state);
  return given;
}

std::uint64_t fingerprint_stream(
    const std::function<std::size_t(char* data, std::size_t size)>& read) {
  static char chunk[kChunkSize];
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  for (std::size_t got; (got = read(chunk, sizeof chunk)) > 0;)
    XXH3_64bits_update(&state, chunk, got);
  return XXH3_64bits_digest(&state);
}

// What `path` holds, a link at its end taken as the link with
// `link_text`, else followed.
static Contents contents_through(const fs::path& path, std::string* link_text) {
  Contents now;
  ReadOpen how;
  std::uint64_t size = kUnknownSize;
  int handle = open_to_read(path, how, link_text, &size);
  switch (how) {
    case ReadOpen::opened:
      now.file = fingerprint_open(handle, size, {}, now.print);
      now.unreadable = !now.file;
      if (!now.file)
        now.print = 0;
      close_read(handle);
      break;
    case ReadOpen::absent:
      now.absent = true;
      break;
    case ReadOpen::link:
      now.link = true;
      break;
    // No flag is set for a folder or device, which is how callers tell it from absent and
    // unreadable.
    case ReadOpen::not_a_file:
      break;
    case ReadOpen::failed:
      now.unreadable = true;
      break;
  }
  return now;
}

Contents contents_of(const fs::path& path) {
  return contents_through(path, nullptr);
}

Contents link_or_contents_of(const fs::path& path) {
  std::string link_text;
  Contents now = contents_through(path, &link_text);
  if (now.link)
    now.link_text = std::move(link_text);
  return now;
}

bool is_beginning_of(const fs::path& part, const fs::path& whole) {
  static char chunk_a[kChunkSize];
  static char chunk_b[kChunkSize];
  ReadOpen how;
  std::uint64_t left = kUnknownSize;  // of `part`, as it was opened
  int a = open_to_read(part, how, nullptr, &left);
  if (a < 0)
    return false;
  int b = open_to_read(whole, how);
  if (b < 0) {
    close_read(a);
    return false;
  }
  bool beginning = false;
  for (;;) {
    long long got =
        left == 0 ? 0
                  : read_some(a, chunk_a,
                              static_cast<std::size_t>(std::min<std::uint64_t>(
                                  sizeof chunk_a, left)));
    // Running out of `part` without a mismatch is the only way to true, so an empty `part` is the
    // beginning of any `whole` that opens; a read error gives false.
    if (got <= 0) {
      beginning = got == 0;
      break;
    }
    left -= static_cast<std::uint64_t>(got);
    // The same number of bytes of `whole`, however many reads that takes.
    long long have = 0;
    while (have < got) {
      long long n =
          read_some(b, chunk_b + have, static_cast<std::size_t>(got - have));
      if (n <= 0)
        break;
      have += n;
    }
    // `whole` ended or failed early (60 bytes where `part` gave 100), or the bytes differ.
    if (have != got ||
        std::memcmp(chunk_a, chunk_b, static_cast<std::size_t>(got)) != 0)
      break;
  }
  close_read(a);
  close_read(b);
  return beginning;
}

// A folder, a link or an unreadable file is neither absent nor a file, so it matches nothing.
bool holds(const Contents& now, bool absent, std::uint64_t print) {
  return absent ? now.absent : now.file && now.print == print;
}

std::uint64_t fingerprint_bytes(std::string_view bytes) {
  return XXH3_64bits(bytes.data(), bytes.size());
}

std::string fingerprint_text(std::uint64_t print) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Filled from the right, lowest four bits first, so leading zeros stay: 0x1f becomes fourteen
  // zeros and then "1f".
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[print & 0xf];
    print >>= 4;
  }
  return text;
}
