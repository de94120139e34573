/*
 * Estimates the picture step from decoded timestamps and turns it into the play thread's pause
 * between passes.
 */
#include "pass_interval.h"

#include <algorithm>

void picture_interval::observe(int64_t pts_ms) {
  if (has_last_) {
    int64_t step;
    // Steps outside 1..1000 ms are skipped, but the pts still becomes the reference for the next
    // one.
    if (!__builtin_sub_overflow(pts_ms, last_pts_, &step) && step > 0 && step <= longest_step_ms) {
      steps_[next_] = step;
      next_ = (next_ + 1) % window;
      count_ = std::min(count_ + 1, window);
    }
  }
  has_last_ = true;
  last_pts_ = pts_ms;
}

int64_t picture_interval::ms() const {
  if (count_ == 0) return 0;
  std::array<int64_t, window> sorted = steps_;
  std::sort(sorted.begin(), sorted.begin() + count_);
  return sorted[count_ / 2];
}

std::chrono::microseconds play_pass_interval(int64_t picture_interval_ms) {
  constexpr std::chrono::microseconds usual{20000};
  constexpr std::chrono::microseconds shortest{4000};
  if (picture_interval_ms <= 0 || picture_interval_ms > 20) return usual;
  // Example: 10 ms pictures give 5000 us; 6 ms ones give 3000, raised to 4000.
  return std::max(shortest, std::chrono::microseconds(picture_interval_ms * 1000 / 2));
}
