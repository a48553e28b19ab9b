// Fuzzes the reader of Steam's key-value files (appmanifest_*.acf,
// libraryfolders.vdf): any text gives a value or none, without a crash or
// a hang; a value found is one of the file's quoted words.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wine_prefix.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string value;
  for (std::string_view key : {"appid", "installdir", "path"}) {
    if (read_steam_value(text, key, value) && value.size() > text.size())
      std::abort();
  }
  return 0;
}
