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

static std::string escape_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (char c : field) {
    switch (c) {
      case '\t':
        out += "%09";
        break;
      case '\n':
        out += "%0A";
        break;
      case '\r':
        out += "%0D";
        break;
      case '%':
        out += "%25";
        break;
      default:
        out += c;
    }
  }
  return out;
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
  std::string body;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0)
      body += '\t';
    body += escape_field(fields[i]);
  }
  return fingerprint_text(fingerprint_bytes(body)) + " " + body + "\n";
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
