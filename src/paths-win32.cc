#include "paths.h"

#include <string>

std::filesystem::path game_path(std::string_view windows_path) {
  return std::filesystem::path(std::string(windows_path));
}
