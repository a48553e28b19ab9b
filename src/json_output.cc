#include "json_output.h"

#include <string>

#include "console.h"

void print_json(const Json& document) {
  say(document.dump(2, ' ', false, Json::error_handler_t::replace));
}

int print_json_error(std::string_view code, std::string_view text, int status) {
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

int print_json_error(JsonError error, std::string_view text) {
  std::string one(text);
  for (char& c : one)
    c = c == '\n' ? ' ' : c;
  const JsonErrorCode& e = kJsonErrorCodes[static_cast<std::size_t>(error)];
  return print_json_error(e.code, one, e.status);
}
