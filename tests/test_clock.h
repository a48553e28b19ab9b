#ifndef TOLM_TESTS_TEST_CLOCK_H_
#define TOLM_TESTS_TEST_CLOCK_H_

#include <algorithm>
#include <chrono>

// The tests' one clock. A wait ends at a deadline on it, never after a
// count of turns: a turn that returns at once (a pipe at its end, a
// process still exiting) would use a budget of turns up in no time on a
// busy machine.
using TestClock = std::chrono::steady_clock;

// The moment a wait gives up.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds budget)
      : end_(TestClock::now() + budget) {}

  bool passed() const { return TestClock::now() >= end_; }

  // The milliseconds left, at most `most` (none once it has passed).
  long left_ms(long most) const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end_ - TestClock::now());
    return std::clamp(static_cast<long>(left.count()), 0L, most);
  }

 private:
  TestClock::time_point end_;
};

// The microseconds since `start`: where a kill lands in a run.
inline long microseconds_since(TestClock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::microseconds>(TestClock::now() -
                                                            start)
          .count());
}

#endif  // TOLM_TESTS_TEST_CLOCK_H_
