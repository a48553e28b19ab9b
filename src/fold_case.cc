/*
 * Compares byte values instead of calling tolower(), so no locale changes the result.
 */
#include "fold_case.h"

std::string fold_case(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}
