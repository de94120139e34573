/*
 * Lets pictures out by their pts distance, measured against the steady clock, and carries a capped
 * lateness so that a late pass does not delay later pictures.
 */
#include "frame_clock.h"

#include <algorithm>

bool frame_clock::due(int64_t pts_ms, time_point now, double rate) {
  if (!started_) {
    started_ = true;
    last_pts_ms_ = pts_ms;
    last_time_ = now;
    return true;
  }
  const int64_t elapsed_us =
      std::chrono::duration_cast<std::chrono::microseconds>(now - last_time_).count() + lag_us_;
  // Any two timestamps: a distance too large for microseconds saturates.
  int64_t distance_ms;
  int64_t need_us;
  // Example: last pts 1000 and pts 1040 need 40000 us; at 45000 us elapsed it is due, and 5000 us
  // of lag carries, so the next needs 5000 less.
  if (__builtin_sub_overflow(pts_ms, last_pts_ms_, &distance_ms) ||
      __builtin_mul_overflow(distance_ms, int64_t{1000}, &need_us))
    need_us = pts_ms > last_pts_ms_ ? INT64_MAX : INT64_MIN;
  else if (rate > 1.0)
    need_us = static_cast<int64_t>(static_cast<double>(need_us) / rate);
  if (elapsed_us < need_us) return false;
  int64_t lag_us;
  if (__builtin_sub_overflow(elapsed_us, need_us, &lag_us)) lag_us = max_lag_us;
  lag_us_ = std::min(lag_us, max_lag_us);
  last_pts_ms_ = pts_ms;
  last_time_ = now;
  return true;
}
