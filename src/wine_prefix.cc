/*
 * Finds out whether a Wine or Proton prefix loads ddraw.dll as native for Fallout2.exe, and words
 * the answer for people. A user.reg is streamed through RegistryReader into the four possible
 * override values, decide_override reduces them to the one that counts, and the key, name and fix
 * line are derived from that verdict. read_user_reg must therefore come before override_fix_line,
 * and prefix_check_lines comes last, on a filled PrefixCheck. The prefix search works on path text
 * alone and never touches the disk, while read_steam_value picks single values out of manifest
 * text.
 */
#include "wine_prefix.h"

#include <sstream>
#include <system_error>
#include <vector>

#include "file_read.h"
#include "fold_case.h"
#include "paths.h"
#include "text_lines.h"

namespace {

// A line of user.reg longer than this is read only this far: no line the
// check looks at comes near it, and memory stays flat.
constexpr std::size_t kLongestLine = 64 * 1024;

// Returns a view into the caller's text, so that text must outlive it. A carriage return is
// dropped at the end only, which lets files with CRLF line ends read the same.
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
  // A backslash takes the next character literally, so an escaped quote does not end the string.
  // `end` is the index just past the closing quote, relative to `text`; it stays untouched when
  // the string is never closed.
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

// Reads user.reg a line at a time.
class RegistryReader {
 public:
  explicit RegistryReader(DdrawOverride& found) : found_(found) {}

  // Takes one whole line (its line break taken off). False when the first
  // line is no Wine registry header.
  bool line(std::string_view text) {
    text = trim(text);
    if (first_) {
      // Cleared before the header is judged, since any_line() reads the same flag to tell that a
      // line came at all.
      first_ = false;
      static constexpr std::string_view kHeader = "WINE REGISTRY Version 2";
      return text.substr(0, kHeader.size()) == kHeader;
    }
    if (!text.empty() && text.front() == '[') {
      // "[Software\\Wine\\DllOverrides] 1712345678": the key, then a time.
      static const std::string kGlobal = "[software\\\\wine\\\\dlloverrides]";
      static const std::string kForGame =
          "[software\\\\wine\\\\appdefaults\\\\fallout2.exe\\\\dlloverrides]";
      // Cutting after the bracket drops the time that follows the key. The key is compared as the
      // file writes it, backslashes still doubled, so the constants above hold doubled ones too.
      std::size_t close = text.find(']');
      std::string key = close == std::string_view::npos
                            ? ""
                            : fold_case(text.substr(0, close + 1));
      // Any other key sets 0, so its values are skipped until one of the two wanted keys opens.
      section_ = key == kGlobal ? 1 : key == kForGame ? 2 : 0;
      return true;
    }
    if (section_ == 0)
      return true;
    std::string name, value;
    std::size_t name_end = 0, value_end = 0;
    // Lines that do not start with a quoted name are passed over, not treated as errors; the same
    // goes below for values that are not quoted strings, such as dword ones.
    if (!quoted_string(text, name, name_end))
      return true;
    std::string_view rest = trim(text.substr(name_end));
    if (rest.empty() || rest.front() != '=')
      return true;
    rest = trim(rest.substr(1));
    if (!quoted_string(rest, value, value_end))
      return true;
    std::string folded = fold_case(name);
    OverrideValue* place = nullptr;
    if (folded == "ddraw")
      place = section_ == 1 ? &found_.global : &found_.for_game;
    else if (folded == "*ddraw")
      place = section_ == 1 ? &found_.global_star : &found_.for_game_star;
    if (place != nullptr) {
      // An empty value still counts as set, and when a name comes twice the later line wins.
      place->set = true;
      place->value = value;
    }
    return true;
  }

  bool any_line() const { return !first_; }

 private:
  // Filled in place, so the caller's object must outlive the reader.
  DdrawOverride& found_;
  bool first_ = true;
  int section_ = 0;  // 1: for all programs, 2: for Fallout2.exe
};

}  // namespace

// Clears `found` first, so nothing from an earlier read survives. Input without a single line
// never meets the header test; any_line() makes it fail as well. Use `found` only when this
// returns true.
bool read_ddraw_override(std::istream& user_reg, DdrawOverride& found) {
  found = DdrawOverride{};
  RegistryReader reader(found);
  return for_each_line(
             user_reg, kLongestLine,
             [&reader](std::string_view line) { return reader.line(line); }) &&
         reader.any_line();
}

bool read_ddraw_override(std::string_view user_reg, DdrawOverride& found) {
  std::istringstream in{std::string(user_reg)};
  return read_ddraw_override(in, found);
}

// Only the first entry of the load order decides: "native,builtin" and "n,b" give true,
// "builtin,native" and an empty value give false.
bool loads_native(std::string_view value) {
  std::string first = fold_case(trim(value.substr(0, value.find(','))));
  return first == "native" || first == "n";
}

OverrideVerdict decide_override(const DdrawOverride& found) {
  OverrideVerdict verdict;
  struct Place {
    const OverrideValue& value;
    bool for_game;
    bool star;
  };
  // The order is the rule: a starred name beats a plain one, and within each the game's own key
  // beats the global one. With "*ddraw" set globally and "ddraw" set for the game, the global one
  // is taken. The first value set ends the search even if it does not load native, so a fix has to
  // change that very entry.
  const Place order[] = {{found.for_game_star, true, true},
                         {found.global_star, false, true},
                         {found.for_game, true, false},
                         {found.global, false, false}};
  for (const Place& place : order) {
    if (!place.value.set)
      continue;
    verdict.set = true;
    verdict.for_game = place.for_game;
    verdict.star = place.star;
    verdict.value = place.value.value;
    verdict.loads_native = loads_native(place.value.value);
    break;
  }
  return verdict;
}

std::string override_key(const OverrideVerdict& verdict) {
  return verdict.set && verdict.for_game
             ? "HKCU\\Software\\Wine\\AppDefaults\\Fallout2.exe\\DllOverrides"
             : "HKCU\\Software\\Wine\\DllOverrides";
}

std::string override_name(const OverrideVerdict& verdict) {
  return verdict.set && verdict.star ? "*ddraw" : "ddraw";
}

// A single quote cannot stand inside single quotes, so each one closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::string override_fix_line(const OverrideVerdict& verdict,
                              const std::string& prefix) {
  std::string line;
  if (!prefix.empty())
    line = "WINEPREFIX=" + shell_quoted(prefix) + " ";
  // "*ddraw" in double quotes: no pattern for the shell.
  std::string name = override_name(verdict);
  if (name.front() == '*')
    name = "\"" + name + "\"";
  // The WINEPREFIX assignment holds for one command only, so it is repeated after the &&;
  // otherwise wineserver would wait on the default prefix.
  return line + "wine reg add \"" + override_key(verdict) + "\" /v " + name +
         " /d native,builtin /f && " + line + "wineserver -w";
}

// Walks up from the last component, so the innermost prefix wins: "/home/u/.wine/drive_c/Games/F2"
// gives "/home/u/.wine". Empty when no component matches.
std::string prefix_holding(std::string_view game) {
  // The components from the last one up; the path up to each.
  std::string_view rest = game;
  while (!rest.empty() && rest.back() == '/')
    rest.remove_suffix(1);
  std::string below;  // the component below the one looked at
  while (!rest.empty()) {
    std::size_t slash = rest.rfind('/');
    std::string_view name =
        slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    std::string_view above =
        slash == std::string_view::npos ? "" : rest.substr(0, slash);
    std::string folded = fold_case(name);
    if (folded == "drive_c" || (folded == "dosdevices" && below == "c:")) {
      while (!above.empty() && above.back() == '/')
        above.remove_suffix(1);
      // For "/drive_c/x" nothing is left above the match, yet the prefix is the root; an empty
      // result would read as no prefix.
      return above.empty() && slash == 0 ? "/" : std::string(above);
    }
    below = std::move(folded);
    rest = above;
    while (!rest.empty() && rest.back() == '/')
      rest.remove_suffix(1);
  }
  return {};
}

PrefixChoice choose_prefix(std::string_view game, std::string_view own) {
  // prefix_holding gives its result without trailing slashes, so they must go here too or the same
  // prefix would compare as another. A lone "/" is kept.
  while (own.size() > 1 && own.back() == '/')
    own.remove_suffix(1);
  PrefixChoice choice;
  choice.path = std::string(own);
  std::string holding = prefix_holding(game);
  if (!holding.empty() && holding != own) {
    choice.own = false;
    choice.path = holding;
  }
  return choice;
}

// On failure the check keeps its earlier registry_read and verdict, so a half-read file never
// yields a verdict.
void read_user_reg(PrefixCheck& check, const std::filesystem::path& user_reg) {
  DdrawOverride found;
  if (!read_stream_of(user_reg, [&](std::istream& in) {
        return read_ddraw_override(in, found);
      }))
    return;
  check.registry_read = true;
  check.verdict = decide_override(found);
}

// `prefix` is the name shown and put in the fix line, `user_reg` the path opened; they are
// separate because the Windows build opens a DOS path for a Unix prefix. If the read fails, the
// fix line falls back to the global key and plain "ddraw".
PrefixCheck check_wine_prefix(const std::string& prefix,
                              const std::filesystem::path& user_reg) {
  PrefixCheck check;
  check.kind = "wine";
  check.path = prefix;
  read_user_reg(check, user_reg);
  check.fix = override_fix_line(check.verdict, check.path);
  return check;
}

bool read_steam_value(std::string_view text,
                      std::string_view key,
                      std::string& value) {
  std::string wanted = fold_case(key);
  // The quoted words in order; a key is followed by its value or a block.
  std::size_t i = 0;
  // Tells keys from values: in "name" "appid" the second word is a value and is never taken for
  // the key appid.
  bool after_key = false;
  std::string last;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      std::string word;
      std::size_t end = 0;
      if (!quoted_string(text.substr(i), word, end))
        return false;
      // `end` counts from the opening quote at i, not from the start of the text.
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
      // A brace means the last word named a block, not a pair. Without this reset, the first key
      // inside "AppState" { would be taken as the value of AppState, and every later pair would be
      // off by one.
      if (c == '{' || c == '}')
        after_key = false;
      ++i;
    }
  }
  return false;
}

std::vector<std::string> prefix_check_lines(const PrefixCheck& check) {
  std::vector<std::string> lines;
  auto say = [&lines](std::string line) { lines.push_back(std::move(line)); };
  if (check.kind.empty())
    return lines;
  if (check.kind == "none") {
    say("No Wine or Proton prefix was found around this folder, so whether "
        "Wine loads sfall cannot be told here.");
    return lines;
  }
  if (check.kind == "proton")
    say("Proton prefix (Steam app " + check.steam_app + "): " + check.path);
  else if (check.kind == "own")
    say("Wine prefix: the one this installer runs in.");
  else
    say("Wine prefix: " + check.path);
  if (check.kind == "own")
    say(check.path.empty() ? "Its folder cannot be told from here."
                           : "Its folder: " + check.path);
  // Tested before registry_read, because a prefix that is not there has no registry read either
  // and would get the wrong explanation.
  if (check.missing) {
    say("It is not there yet (the game has not run in it), so whether it "
        "loads ddraw.dll as native cannot be told.");
    return lines;
  }
  if (!check.registry_read) {
    say("Its user.reg cannot be read, so whether it loads ddraw.dll as "
        "native cannot be told.");
    return lines;
  }
  const OverrideVerdict& verdict = check.verdict;
  if (verdict.loads_native) {
    say(verdict.for_game
            ? "It loads ddraw.dll as native for Fallout2.exe, so sfall loads."
            : "It loads ddraw.dll as native for all programs, so sfall "
              "loads.");
    return lines;
  }
  say("It does not load ddraw.dll as native, so sfall does not load and "
      "the mod's ddraw.ini entry does nothing.");
  say("The one line that fixes it: " + check.fix);
  // Proton's fix is a launch option, not a registry command, so the wait for Wine's server does
  // not apply to it.
  if (check.kind != "proton")
    say("It ends once Wine's server of that prefix has written the registry "
        "(no program may run there), so a status right after it tells.");
  if (check.kind == "proton")
    say("A launch option already set in Steam cannot be seen from here.");
  return lines;
}
