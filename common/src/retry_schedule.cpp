/*
 * Picks the wait before a retry from the outage's age and the previous wait, and refuses any wait
 * that would end past the limit.
 */
#include "common/retry_schedule.h"

#include <algorithm>

namespace lrk::retry_schedule {

std::optional<milliseconds> next_wait(milliseconds outage, milliseconds previous_wait,
                                      milliseconds limit, double jitter_draw) {
  milliseconds wait = quick_wait;
  if (outage >= quick_period) {
    const double draw = std::clamp(jitter_draw, 0.0, 1.0);
    // A previous wait of 4000 ms with draw 1 gives 4000 × 1.5 × 1.1 = 6600 ms; a previous wait
    // below 500 ms counts as 500.
    const double grown = static_cast<double>(std::max(previous_wait, quick_wait).count()) *
                         growth * (1.0 + max_jitter * draw);
    wait = std::min(longest_wait, milliseconds(static_cast<milliseconds::rep>(grown)));
  }
  if (outage + wait > limit) return std::nullopt;
  return wait;
}

}  // namespace lrk::retry_schedule
