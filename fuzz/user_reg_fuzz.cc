// Fuzzes the reader of a Wine prefix's user.reg: any text gives an answer
// (an override or none) without a crash or a hang.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wine_prefix.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  DdrawOverride found;
  if (read_ddraw_override(text, found)) {
    OverrideVerdict verdict = decide_override(found);
    override_fix_line(verdict, "prefix");
  }
  return 0;
}
