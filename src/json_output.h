#ifndef TOLM_JSON_OUTPUT_H_
#define TOLM_JSON_OUTPUT_H_

#include <string_view>

#include <nlohmann/json.hpp>

// What the --json commands print: one JSON document on standard output.

using Json = nlohmann::ordered_json;

// The version of the documents' layout, their "format" field.
inline constexpr int kJsonFormat = 1;

// Prints the document, indented, bytes that are no UTF-8 replaced.
void print_json(const Json& document);

// Ends a --json command that fails: the one document it prints is
// {"format": 1, "exit_status": status, "error": {"code": code, "text":
// text}}, and the text goes to standard error for people. `code` is one of
// a fixed set of words a launcher can act on. Returns `status`.
int print_json_error(std::string_view code, std::string_view text, int status);

#endif  // TOLM_JSON_OUTPUT_H_
