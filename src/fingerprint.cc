#include "fingerprint.h"

#include <cstring>
#include <fstream>
#include <system_error>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace fs = std::filesystem;

// Bytes read at a time.
static constexpr std::size_t kChunkSize = 1 << 16;

bool fingerprint_file(const fs::path& file, std::uint64_t& print) {
  return fingerprint_file_with(file, {}, print);
}

bool fingerprint_file_with(const fs::path& file,
                           const ByteEdits& edits,
                           std::uint64_t& print) {
  // One buffer for every file, read into straight from the system: the
  // installer fingerprints thousands of small files one at a time.
  static char chunk[kChunkSize];
  std::ifstream in;
  in.rdbuf()->pubsetbuf(nullptr, 0);
  // A folder may open, but never reads: that ends as a failed read.
  in.open(file, std::ios::binary);
  if (!in.is_open())
    return false;
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  std::uint64_t at = 0;  // offset of the chunk's first byte
  auto edit = edits.begin();
  while (in) {
    in.read(chunk, static_cast<std::streamsize>(sizeof chunk));
    auto got = static_cast<std::size_t>(in.gcount());
    for (; edit != edits.end() && edit->first < at + got; ++edit)
      chunk[static_cast<std::size_t>(edit->first - at)] = edit->second;
    XXH3_64bits_update(&state, chunk, got);
    at += got;
  }
  if (in.bad())
    return false;
  print = XXH3_64bits_digest(&state);
  return true;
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

Contents contents_of(const fs::path& path) {
  Contents now;
  if (fingerprint_file(path, now.print)) {
    now.file = true;
    return now;
  }
  std::error_code ec;
  now.absent = !fs::exists(fs::status(path, ec));
  return now;
}

Contents link_or_contents_of(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec)))
    return contents_of(path);
  Contents now;
  now.link = true;
  now.link_text = fs::read_symlink(path, ec).string();
  return now;
}

bool is_beginning_of(const fs::path& part, const fs::path& whole) {
  std::ifstream a(part, std::ios::binary);
  std::ifstream b(whole, std::ios::binary);
  if (!a.is_open() || !b.is_open())
    return false;
  static char chunk_a[kChunkSize];
  static char chunk_b[kChunkSize];
  for (;;) {
    a.read(chunk_a, static_cast<std::streamsize>(sizeof chunk_a));
    auto got = static_cast<std::size_t>(a.gcount());
    if (got == 0)
      return !a.bad();
    b.read(chunk_b, static_cast<std::streamsize>(got));
    if (static_cast<std::size_t>(b.gcount()) != got ||
        std::memcmp(chunk_a, chunk_b, got) != 0)
      return false;
  }
}

bool holds(const Contents& now, bool absent, std::uint64_t print) {
  return absent ? now.absent : now.file && now.print == print;
}

std::uint64_t fingerprint_bytes(std::string_view bytes) {
  return XXH3_64bits(bytes.data(), bytes.size());
}

std::string fingerprint_text(std::uint64_t print) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[print & 0xf];
    print >>= 4;
  }
  return text;
}
