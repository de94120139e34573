#include "picture_clock.h"

#include <algorithm>
#include <climits>
#include <cmath>

void picture_clock::advance(time_point now, double rate) {
  if (now > last_) position_ms_ += std::chrono::duration<double, std::milli>(now - last_).count() * rate;
  last_ = now;
}

bool picture_clock::steer(int64_t target_ms, int64_t step_ms) {
  const double distance = static_cast<double>(target_ms) - position_ms_;
  if (std::fabs(distance) <= static_cast<double>(step_ms)) {
    position_ms_ = static_cast<double>(target_ms);
    return true;
  }
  // Example: at 1000 toward 1100 with 40 ms steps, it goes 1040, 1080, then lands on 1100 and
  // reports true.
  position_ms_ += distance > 0 ? step_ms : -step_ms;
  return false;
}

int64_t picture_clock::now_ms() const {
  // Hostile timestamps may put it past what 64 bits hold.
  constexpr double top = 9.2e18;
  return position_ms_ >= top ? INT64_MAX : position_ms_ <= -top ? INT64_MIN : static_cast<int64_t>(std::floor(position_ms_));
}

int64_t missing_sound_bound_ms(bool live_edge, int64_t sound_lead_ms) {
  return live_edge ? 500 : std::max<int64_t>(1000, sound_lead_ms);
}

bool sound_missing(bool missing_before, int64_t pictures_without_sound_ms, int64_t bound_ms) {
  // With a 1000 ms bound, sound goes missing past 1000 ms and is back at 500 or less.
  return pictures_without_sound_ms > (missing_before ? bound_ms / 2 : bound_ms);
}
