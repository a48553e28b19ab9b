/*
 * Looks up an error's code and status, with the enum value as index, and prints them with the text
 * on one line.
 */
#include "json_error.h"

#include <string>

#include "json_output.h"

int print_json_error(JsonError error, std::string_view text) {
  std::string one(text);
  for (char& c : one)
    c = c == '\n' ? ' ' : c;
  const JsonErrorCode& e = kJsonErrorCodes[static_cast<std::size_t>(error)];
  return print_json_error(e.code, one, e.status);
}
