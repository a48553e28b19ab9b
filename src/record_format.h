#ifndef TOLM_RECORD_FORMAT_H_
#define TOLM_RECORD_FORMAT_H_

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "undo_folder.h"

// The undo record's lines as they are on the disk. Each line: the
// fingerprint of its fields, a blank, the fields separated by tabs. A
// field's tab, line break, carriage return and percent sign are written as
// %09, %0A, %0D and %25.

// A path below TOLMBack ("record", "lock", "2\\data\\...").
std::filesystem::path undo_path(std::string_view below);

// The file below TOLMBack that holds a saved original.
std::filesystem::path saved_original_path(const std::string& run,
                                          const std::string& path);

// The version of the lines this installer writes. A record begins with a
// line "version N"; the lines before the first such line (a record of the
// first installers that kept one) are of version 1.
inline constexpr int kRecordVersion = 2;

std::string record_line(const std::vector<std::string>& fields);
// The same, appended to `out`.
void append_record_line(std::string& out,
                        std::initializer_list<std::string_view> fields);

// False for a torn or damaged line, which is then to be ignored.
bool parse_record_line(std::string_view line, std::vector<std::string>& fields);

// A fingerprint field of the record ("-" for none). False when the field is
// no fingerprint.
bool parse_print(std::string_view text, std::uint64_t& print);

#endif  // TOLM_RECORD_FORMAT_H_
