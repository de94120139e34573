// Live-edge mode's decisions as pure functions of the backlog: the stream
// time between what was last handed to the host and the newest data read.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

struct live_edge_limits {
  static constexpr int min_target_ms = 100;
  static constexpr int max_target_ms = 10000;
  // The fastest catch-up: faster sound is heard as hurried.
  static constexpr double max_tempo = 1.25;

  int64_t target_ms = 0;      // 0: the mode is off
  // A catch-up starts past target + hysteresis, and goes on until the
  // backlog is down to the hysteresis itself: back near the live edge,
  // where a playback starts, not merely at the target, or every stall would
  // leave the room a target's worth later for good.
  int64_t hysteresis_ms = 0;
  int64_t jump_ms = 0;        // past this, the player jumps; also the leap that starts a new time line

  // 0 or a target within the bounds; anything else is refused.
  static bool accepts(int target_ms);
  static live_edge_limits for_target(int target_ms);
  bool on() const { return target_ms > 0; }
};

enum class live_edge_action { keep, start_catch_up, end_catch_up, jump };

// What to do in a pass with `backlog_ms`, while a catch-up runs or not. A
// jump waits while a burst of data is still arriving (`in_burst`), so that
// it lands on the live edge once, where the burst ends; meanwhile a
// catch-up may start. A catch-up also ends once the cache is `drained`:
// all that was read is on its way out, so playing faster gains nothing
// (what is left of the backlog is the catch-up's own filter window, which
// leaves with its end).
live_edge_action next_live_edge_action(int64_t backlog_ms, bool catching_up,
                                       const live_edge_limits& limits, bool in_burst = false,
                                       bool drained = false);

// Tells a burst (data arriving faster than real time: what a stall held
// back, sent at once or by a publisher catching up at a few times its
// pace, or a server's backlog on joining) from the live flow, by how far
// the newest time read moved on over the last `window` of wall clock. A
// burst that goes on for longer than `longest_wait` is no longer reported:
// a jump does not wait for it.
class burst_watch {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds window{300};
  static constexpr std::chrono::milliseconds longest_wait{5000};
  // The live flow comes in packets a frame or two apart, with some jitter:
  // a burst is more than one and a half times the wall clock, plus this.
  static constexpr int64_t allowance_ms = 100;

  // The newest time read (ms) at `now`; true while a burst is arriving.
  bool arriving(int64_t newest_ms, time_point now);

 private:
  std::deque<std::pair<time_point, int64_t>> seen_;  // (when, newest), the last window's
  bool in_burst_ = false;
  time_point burst_since_{};
};

// The speed of a catch-up for `waiting_ms` still in the cache: full speed
// from twice the hysteresis up, slower as it nears where it ends (never
// below 1.05, so it gets there), in steps of 0.05 so that a jittery backlog
// does not retune on every pass. What the filter holds does not count: it
// grows with the speed, and would keep the speed up.
double catch_up_tempo(int64_t waiting_ms, const live_edge_limits& limits);
