#ifndef TOLM_TESTS_SOURCE_TEXT_H_
#define TOLM_TESTS_SOURCE_TEXT_H_

#include <string>

// The documents of the source tree that the unit tests hold against the
// product's tables (TOLM_SOURCE_DIR).

// The file at `name` below the source tree, without carriage returns
// (README.TXT is checked out with Windows line breaks).
std::string read_source_file(const std::string& name);

// The text between the line holding `from` and the next line holding
// `to`.
std::string between(const std::string& text,
                    const std::string& from,
                    const std::string& to);

#endif  // TOLM_TESTS_SOURCE_TEXT_H_
