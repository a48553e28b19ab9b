#include "record_format.h"

#include <algorithm>
#include <charconv>

#include "fingerprint.h"
#include "paths.h"

namespace fs = std::filesystem;

static constexpr std::size_t kLineCheckSize = 16;

// Only the installer writes below TOLMBack, always in the spelling the
// record keeps, so the path is built from the name as it is: no look for
// another letter case, which would list the folder again for every file
// saved into it.
fs::path undo_path(std::string_view below) {
  // Nothing below TOLMBack leads out of it.
  if (!is_game_path_text(below))
    return {};
  fs::path result = name_path(kUndoFolder);
  std::size_t start = 0;
  while (start <= below.size()) {
    std::size_t end = below.find('\\', start);
    if (end == std::string_view::npos)
      end = below.size();
    std::string_view name = below.substr(start, end - start);
    if (!name.empty() && name != ".")
      result /= name_path(name);
    start = end + 1;
  }
  return result;
}

fs::path saved_original_path(const std::string& run, const std::string& path) {
  return undo_path(run + "\\" + path);
}

// Appends `field` to `out` with its escapes.
static void append_escaped(std::string& out, std::string_view field) {
  for (;;) {
    std::size_t special = 0;
    while (special < field.size() && field[special] != '\t' &&
           field[special] != '\n' && field[special] != '\r' &&
           field[special] != '%')
      ++special;
    out.append(field.substr(0, special));
    if (special == field.size())
      return;
    switch (field[special]) {
      case '\t':
        out += "%09";
        break;
      case '\n':
        out += "%0A";
        break;
      case '\r':
        out += "%0D";
        break;
      default:
        out += "%25";
    }
    field.remove_prefix(special + 1);
  }
}

// Appends the line of `fields` to `out`: its check, a blank, the fields
// escaped with tabs between them, and the line's end.
template <typename Fields>
static void append_line(std::string& out, const Fields& fields) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::size_t check_at = out.size();
  out.append(kLineCheckSize, '0');
  out += ' ';
  std::size_t body = out.size();
  bool first = true;
  for (std::string_view field : fields) {
    if (!first)
      out += '\t';
    first = false;
    append_escaped(out, field);
  }
  std::uint64_t check = fingerprint_bytes(std::string_view(out).substr(body));
  for (std::size_t i = kLineCheckSize; i-- > 0; check >>= 4)
    out[check_at + i] = kDigits[check & 0xf];
  out += '\n';
}

// Writes `field` without its escapes into `out`, whose storage a caller
// reading many lines reuses.
static void unescape_field(std::string_view field, std::string& out) {
  if (field.find('%') == std::string_view::npos) {
    out.assign(field);
    return;
  }
  out.clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '%' && i + 2 < field.size()) {
      std::string_view code = field.substr(i + 1, 2);
      if (code == "09")
        out += '\t';
      else if (code == "0A")
        out += '\n';
      else if (code == "0D")
        out += '\r';
      else if (code == "25")
        out += '%';
      else {
        out += field[i];
        continue;
      }
      i += 2;
    } else {
      out += field[i];
    }
  }
}

std::string record_line(const std::vector<std::string>& fields) {
  std::string line;
  append_line(line, fields);
  return line;
}

void append_record_line(std::string& out,
                        std::initializer_list<std::string_view> fields) {
  append_line(out, fields);
}

bool parse_record_line(std::string_view line,
                       std::vector<std::string>& fields) {
  bool framed = line.size() > kLineCheckSize && line[kLineCheckSize] == ' ';
  std::string_view body =
      framed ? line.substr(kLineCheckSize + 1) : std::string_view();
  std::uint64_t check = 0;
  if (!framed || !parse_print(line.substr(0, kLineCheckSize), check) ||
      check != fingerprint_bytes(body)) {
    fields.clear();
    return false;
  }
  // The strings of the fields before are written over, not made anew.
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    size_t tab = body.find('\t', start);
    if (count == fields.size())
      fields.emplace_back();
    unescape_field(body.substr(start, tab - start), fields[count++]);
    if (tab == std::string_view::npos)
      break;
    start = tab + 1;
  }
  fields.resize(count);
  return true;
}

bool parse_print(std::string_view text, std::uint64_t& print) {
  // The installer writes 16 lower-case digits, and nothing else is one.
  if (text.size() != 16 || std::any_of(text.begin(), text.end(), [](char c) {
        return c >= 'A' && c <= 'F';
      }))
    return false;
  const char* end = text.data() + text.size();
  std::uint64_t value = 0;
  auto [at, error] = std::from_chars(text.data(), end, value, 16);
  if (error != std::errc() || at != end)
    return false;
  print = value;
  return true;
}
