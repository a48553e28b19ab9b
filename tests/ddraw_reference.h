#ifndef TOLM_TESTS_DDRAW_REFERENCE_H_
#define TOLM_TESTS_DDRAW_REFERENCE_H_

#include <string>
#include <string_view>

// The ddraw.ini rewrite done the plain way, a whole line at a time, for the
// tests to check the installer's own rewrite against: every line but the
// marker line and the three known entry lines (a trailing carriage return
// is no part of a line), each followed by the line break that ends the
// file's first line (LF when there is none), and below each "[Main]" line
// an empty line, the marker line, `entry` and an empty line.
std::string reference_rewrite(std::string_view text, std::string_view entry);

// The number of "[Main]" lines in `text`, compared as above.
int reference_main_lines(std::string_view text);

#endif  // TOLM_TESTS_DDRAW_REFERENCE_H_
