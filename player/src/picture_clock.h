// What pictures are shown by while the sound that should pace them is
// missing: a stream time that starts where the delivery stood, runs with the
// wall clock (faster during a catch-up), and is steered toward the sound
// when it comes back by at most a picture interval a pass, so the watcher
// sees neither a jump nor a burst. Play thread only.
#pragma once

#include <chrono>
#include <cstdint>

class picture_clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  void start(int64_t at_ms, time_point now) {
    position_ms_ = static_cast<double>(at_ms);
    last_ = now;
  }
  // Moves on by the wall clock since the last call, `rate` times as fast.
  void advance(time_point now, double rate);
  // Moves at most `step_ms` toward `target_ms`; true once it is there.
  bool steer(int64_t target_ms, int64_t step_ms);
  // Pictures up to this stream time are due.
  int64_t now_ms() const;

 private:
  double position_ms_ = 0;
  time_point last_{};
};

// How much picture time may be read while no new sound is before the sound
// counts as missing: half a second in live-edge mode, else the larger of a
// second and `sound_lead_ms`. A sound that pauses for a moment (a late
// packet, the muxer's interleaving) stays in charge. The bound is also the
// hysteresis: the sound is back once it has kept coming over half of it,
// so a sound that stops and starts every second switches at most once each
// way per stop.
int64_t missing_sound_bound_ms(bool live_edge, int64_t sound_lead_ms);
bool sound_missing(bool missing_before, int64_t pictures_without_sound_ms, int64_t bound_ms);
