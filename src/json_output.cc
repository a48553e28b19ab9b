/*
 * Prints JSON documents, and builds the one that reports an error.
 */
#include "json_output.h"

#include <string>

#include "console.h"

void print_json(const Json& document) {
  // By default dump() throws on invalid UTF-8; the replace handler keeps such text printable.
  say(document.dump(2, ' ', false, Json::error_handler_t::replace));
}

int print_json_error(std::string_view code, std::string_view text, int status) {
  // An ordered_json keeps its fields in the order they are assigned here.
  Json document = Json::object();
  document["format"] = kJsonFormat;
  document["exit_status"] = status;
  Json error = Json::object();
  error["code"] = std::string(code);
  error["text"] = std::string(text);
  document["error"] = error;
  print_json(document);
  say_aside(text);
  return status;
}
