// Fuzzes the choices file reader: on any text it either takes the choices
// or gives one printable error line, and what it takes turns into letters
// or an error without a crash or a hang.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "choices.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Choices choices;
  std::string error;
  if (!parse_choices_text(text, "choices.txt", choices, error)) {
    for (char c : error) {
      if (static_cast<unsigned char>(c) < 0x20 ||
          static_cast<unsigned char>(c) >= 0x7f)
        std::abort();  // the line must be fit to show
    }
    return 0;
  }
  std::string letters;
  bool keeps = false;
  if (letters_for_choices(choices, letters, keeps, error)) {
    // Letters that came from choices tell one pass's choices back, with
    // the end the record keeps for a scripted install that keeps the
    // archive.
    if (keeps)
      letters += kArchiveKeptLetter;
    Choices back;
    if (!choices_for_letters(letters, back, error))
      std::abort();
  }
  return 0;
}
