#ifndef TOLM_TEXT_LINES_H_
#define TOLM_TEXT_LINES_H_

#include <cstddef>
#include <functional>
#include <istream>
#include <string_view>

// The one splitter of texts into lines, for the files the installer reads
// itself (a choices file, Wine's user.reg).

// Takes one line, without its "\n"; false stops the reading.
using LineTaker = std::function<bool(std::string_view line)>;

// Hands each line of `text` to `take`: the lines end at "\n", and a last line
// without it counts when it holds anything. False when `take` stopped it.
bool for_each_line(std::string_view text, const LineTaker& take);

// The same for the lines of `in`, read in pieces: each line is cut to its
// first `longest` characters (the rest of a longer line is passed over), so
// that a file of one endless line takes no more memory than that. False
// when `take` stopped it or the stream could not be read.
bool for_each_line(std::istream& in,
                   std::size_t longest,
                   const LineTaker& take);

#endif  // TOLM_TEXT_LINES_H_
