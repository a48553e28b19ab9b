/*
 * Finds a reason's row by indexing kReasons with the enum value, an order proved at compile time.
 */
#include "undo_reason.h"

#include <cstddef>
#include <iterator>

static constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < std::size(kReasons); ++i) {
    if (static_cast<std::size_t>(kReasons[i].reason) != i)
      return false;
  }
  return true;
}
// The size check (12 + 1 = 13 rows) catches a missing last row, which the loop alone would pass.
static_assert(rows_in_order() &&
                  std::size(kReasons) ==
                      static_cast<std::size_t>(Reason::cannot_change) + 1,
              "kReasons holds one row per Reason, in order");

const ReasonRow& reason_row(Reason reason) {
  return kReasons[static_cast<std::size_t>(reason)];
}
