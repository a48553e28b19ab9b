/*
 * Cuts text into lines for a callback that can end the reading, either as views into a text in
 * memory or from a stream through a line buffer of bounded length.
 */
#include "text_lines.h"

#include <string>
#include <vector>

bool for_each_line(std::string_view text, const LineTaker& take) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (!take(text.substr(0, end)))
      return false;
    // Without a line break the whole rest was taken; npos + 1 would wrap to 0, remove nothing and
    // loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return true;
}

bool for_each_line(std::istream& in,
                   std::size_t longest,
                   const LineTaker& take) {
  static constexpr std::size_t kPiece = 64 * 1024;
  std::string line;  // the line so far, at most `longest`
  bool cut = false;  // the rest of the line is passed over
  std::vector<char> piece(kPiece);
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    std::string_view got(piece.data(), static_cast<std::size_t>(in.gcount()));
    while (!got.empty()) {
      std::size_t end = got.find('\n');
      std::string_view part = got.substr(0, end);
      if (!cut) {
        // `line` never outgrows `longest`, so this cannot wrap. With `longest` 3 and "ab" held,
        // "cdef" adds "c" and sets `cut`.
        std::size_t room = longest - line.size();
        line.append(part.substr(0, room));
        cut = part.size() > room;
      }
      // The line goes on in the next piece, so `line` and `cut` are kept.
      if (end == std::string_view::npos)
        break;
      if (!take(line))
        return false;
      line.clear();
      cut = false;
      got.remove_prefix(end + 1);
    }
  }
  // The end of the stream sets the fail bit too, so only bad() tells a read error.
  if (in.bad())
    return false;
  return line.empty() || take(line);
}
