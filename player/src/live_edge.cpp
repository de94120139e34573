/*
 * Turns the backlog into live-edge decisions: limits from the target, each pass's action, the
 * catch-up speed, and whether a burst is arriving, which holds back a jump.
 */
#include "live_edge.h"

#include <algorithm>
#include <cmath>

bool live_edge_limits::accepts(int target_ms) {
  return target_ms == 0 || (target_ms >= min_target_ms && target_ms <= max_target_ms);
}

live_edge_limits live_edge_limits::for_target(int target_ms) {
  live_edge_limits limits;
  if (target_ms <= 0) return limits;
  limits.target_ms = target_ms;
  // Example: a 1000 ms target gives hysteresis 200 and jump 3000, so a catch-up starts above 1200
  // and ends at 200; a 300 ms target keeps the 100 ms floor.
  limits.hysteresis_ms = std::max<int64_t>(100, target_ms / 5);
  limits.jump_ms = target_ms + 2000;
  return limits;
}

live_edge_action next_live_edge_action(int64_t backlog_ms, bool catching_up,
                                       const live_edge_limits& limits, bool in_burst, bool drained) {
  // With the mode off, a running catch-up still ends, back to normal speed.
  if (!limits.on()) return catching_up ? live_edge_action::end_catch_up : live_edge_action::keep;
  if (backlog_ms > limits.jump_ms && !in_burst) return live_edge_action::jump;
  if (catching_up)
    return backlog_ms <= limits.hysteresis_ms || drained ? live_edge_action::end_catch_up : live_edge_action::keep;
  return backlog_ms > limits.target_ms + limits.hysteresis_ms ? live_edge_action::start_catch_up
                                                              : live_edge_action::keep;
}

double catch_up_tempo(int64_t waiting_ms, const live_edge_limits& limits) {
  if (!limits.on() || limits.hysteresis_ms <= 0) return 1.0;
  const double share =
      std::clamp(static_cast<double>(waiting_ms - limits.hysteresis_ms) / limits.hysteresis_ms, 0.0, 1.0);
  // Example: hysteresis 200 and 400 ms waiting give share 1 and 5 steps, so tempo 1.25; 200 ms or
  // less gives 0 steps, raised to 1, so tempo 1.05.
  const double steps = std::round(share * (live_edge_limits::max_tempo - 1.0) / 0.05);
  return 1.0 + std::max(1.0, steps) * 0.05;
}

bool burst_watch::arriving(int64_t newest_ms, time_point now) {
  seen_.emplace_back(now, newest_ms);
  // The reference: the oldest look within the window (or the one before
  // this, however old).
  while (seen_.size() > 2 && seen_.front().first < now - window) seen_.pop_front();
  const auto& [then, newest_then] = seen_.front();
  const int64_t elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count();
  int64_t arrived_ms;
  if (__builtin_sub_overflow(newest_ms, newest_then, &arrived_ms)) arrived_ms = newest_ms > newest_then ? INT64_MAX : 0;
  // Over a 300 ms span, more than 550 ms of stream time read counts as a burst.
  const bool burst = arrived_ms > elapsed_ms + elapsed_ms / 2 + allowance_ms;
  if (!burst) {
    in_burst_ = false;
    return false;
  }
  if (!in_burst_) {
    in_burst_ = true;
    burst_since_ = now;
  }
  return now - burst_since_ <= longest_wait;
}
