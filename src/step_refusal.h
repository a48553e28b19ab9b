#ifndef TOLM_STEP_REFUSAL_H_
#define TOLM_STEP_REFUSAL_H_

#include <string_view>

// Why a step of the install would not change its file as the game folder
// is now, found before it writes anything: a stable word a launcher can act
// on, and the line the install says. Both empty when nothing stands in the
// way. The install asks before its write, the preview asks instead of it.
struct StepRefusal {
  std::string_view code;
  std::string_view line;
  explicit operator bool() const { return !code.empty(); }
};

#endif  // TOLM_STEP_REFUSAL_H_
