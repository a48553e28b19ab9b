// Fuzzes the ddraw.ini rewrite: on any input it must write exactly what the
// plain line-by-line rewrite writes (every line but the removed ones, in
// order, the block after each [Main] line, nothing else) and count the
// [Main] lines.
//
// The rewrite reads a MiB at a time, so the first byte of an input may ask
// for a filler before the rest that puts the rest across the first read's
// end: its value modulo 8 is 1 for a filler of LF lines, 2 for CRLF lines,
// 3 for one line without a break; the second byte is then where the read
// ends, counted from the start of the rest, which follows it. Any other
// value: the rest is the whole file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "ddraw_reference.h"
#include "sfall_ini.h"

static constexpr std::size_t kReadSize = 1 << 20;
static constexpr std::string_view kEntry = "ExtraCRC=0xe75aa121";

// Long filler lines keep the filler quick to rewrite and check.
static constexpr std::size_t kFillerLineSize = 1000;

// Puts `length` bytes of the filler of `kind` into `text`.
static void filler(std::string& text, int kind, std::size_t length) {
  text.assign(length, kind == 3 ? 'x' : 'f');
  if (kind == 3)
    return;
  std::string_view eol = kind == 2 ? "\r\n" : "\n";
  for (std::size_t end = kFillerLineSize; end + eol.size() <= length;
       end += kFillerLineSize + eol.size())
    text.replace(end, eol.size(), eol);
}

// Reads a string in place.
struct ReadBuffer : std::streambuf {
  explicit ReadBuffer(std::string& text) {
    setg(text.data(), text.data(), text.data() + text.size());
  }
};

// Appends to a string that keeps its room from one input to the next.
struct WriteBuffer : std::streambuf {
  explicit WriteBuffer(std::string& text) : text(text) {}
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    text.append(data, static_cast<std::size_t>(size));
    return size;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof())
      text.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::string& text;
};

static void fail(std::string_view got, std::string_view expected) {
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at])
    ++at;
  std::fprintf(stderr,
               "rewrite differs: %zu bytes written, %zu expected, first "
               "difference at %zu\n",
               got.size(), expected.size(), at);
  __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Kept between inputs, so that each input costs no new MiB buffers.
  static std::string text;
  static std::string written;
  int kind = size >= 2 ? data[0] % 8 : 0;
  if (kind >= 1 && kind <= 3) {
    filler(text, kind, kReadSize - data[1]);
    text.append(input.substr(2));
  } else {
    text.assign(input.substr(size > 0 ? 1 : 0));
  }

  std::string expected = reference_rewrite(text, kEntry);
  int expected_main_lines = reference_main_lines(text);
  ReadBuffer read_buffer(text);
  std::istream in(&read_buffer);
  written.clear();
  WriteBuffer write_buffer(written);
  std::ostream out(&write_buffer);
  int main_lines = rewrite_sfall_lines(in, out, kEntry);
  if (written != expected)
    fail(written, expected);
  if (main_lines != expected_main_lines) {
    std::fprintf(stderr, "%d [Main] lines counted, %d expected\n", main_lines,
                 expected_main_lines);
    __builtin_trap();
  }
  return 0;
}
