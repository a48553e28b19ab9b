#include "wine_prefix.h"

#include <vector>

#include "console.h"
#include "paths.h"

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// A registry file's quoted string: its text with \\ and \" undone. False
// when `text` does not start with one.
bool quoted_string(std::string_view text,
                   std::string& value,
                   std::size_t& end) {
  value.clear();
  if (text.empty() || text.front() != '"')
    return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      value += text[++i];
    } else if (text[i] == '"') {
      end = i + 1;
      return true;
    } else {
      value += text[i];
    }
  }
  return false;
}

}  // namespace

bool read_ddraw_override(std::string_view user_reg, DdrawOverride& found) {
  found = DdrawOverride{};
  static constexpr std::string_view kHeader = "WINE REGISTRY Version 2";
  if (user_reg.substr(0, kHeader.size()) != kHeader)
    return false;
  static const std::string kGlobal = "[software\\\\wine\\\\dlloverrides]";
  static const std::string kForGame =
      "[software\\\\wine\\\\appdefaults\\\\fallout2.exe\\\\dlloverrides]";
  std::string* section = nullptr;
  while (!user_reg.empty()) {
    std::size_t end = user_reg.find('\n');
    std::string_view line = trim(user_reg.substr(0, end));
    user_reg.remove_prefix(end == std::string_view::npos ? user_reg.size()
                                                         : end + 1);
    if (!line.empty() && line.front() == '[') {
      // "[Software\\Wine\\DllOverrides] 1712345678": the key, then a time.
      std::string key = fold_case(line.substr(0, line.find(']') + 1));
      section = key == kGlobal    ? &found.global
                : key == kForGame ? &found.for_game
                                  : nullptr;
      continue;
    }
    if (section == nullptr)
      continue;
    std::string name, value;
    std::size_t name_end = 0, value_end = 0;
    if (!quoted_string(line, name, name_end))
      continue;
    std::string_view rest = trim(line.substr(name_end));
    if (rest.empty() || rest.front() != '=')
      continue;
    rest = trim(rest.substr(1));
    if (!quoted_string(rest, value, value_end))
      continue;
    // "*ddraw" is the same override, written by older tools.
    std::string folded = fold_case(name);
    if (folded == "ddraw" || folded == "*ddraw")
      *section = value;
  }
  return true;
}

bool loads_native(std::string_view value) {
  std::string first = fold_case(trim(value.substr(0, value.find(','))));
  return first == "native" || first == "n";
}

bool read_steam_value(std::string_view text,
                      std::string_view key,
                      std::string& value) {
  std::string wanted = fold_case(key);
  // The quoted words in order; a key is followed by its value or a block.
  std::vector<std::string> words;
  std::size_t i = 0;
  bool after_key = false;
  std::string last;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      std::string word;
      std::size_t end = 0;
      if (!quoted_string(text.substr(i), word, end))
        return false;
      i += end;
      if (after_key) {
        if (fold_case(last) == wanted) {
          value = word;
          return true;
        }
        after_key = false;
      } else {
        last = std::move(word);
        after_key = true;
      }
    } else {
      if (c == '{' || c == '}')
        after_key = false;
      ++i;
    }
  }
  return false;
}

void say_override_verdict(const DdrawOverride& found,
                          std::string_view fix,
                          bool proton) {
  // Fallout2.exe's own setting comes before the prefix's.
  bool native = !found.for_game.empty() ? loads_native(found.for_game)
                                        : loads_native(found.global);
  if (native) {
    say(!found.for_game.empty()
            ? "It loads ddraw.dll as native for Fallout2.exe, so sfall loads."
            : "It loads ddraw.dll as native for all programs, so sfall "
              "loads.");
    return;
  }
  say("It does not load ddraw.dll as native, so sfall does not load and "
      "the mod's ddraw.ini entry does nothing.");
  say("The one line that fixes it: " + std::string(fix));
  if (proton)
    say("A launch option already set in Steam cannot be seen from here.");
}
