// A sound card of no hardware for a host of the player: each buffer handed
// to it plays for its duration on the exact schedule (sound_schedule.h),
// and `played` is called for it once it has, on the card's own thread, the
// way a real card paces the player's sound.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "sound_schedule.h"

class clock_sound_card {
 public:
  explicit clock_sound_card(std::function<void()> played);
  ~clock_sound_card();  // stops the card: nothing is called any more
  clock_sound_card(const clock_sound_card&) = delete;
  clock_sound_card& operator=(const clock_sound_card&) = delete;

  // A buffer of `frames` (one sample per channel) at `sample_rate`; a
  // buffer of no frames is played at once, or after those queued.
  void play(std::int64_t frames, int sample_rate);
  // Forgets what has not played yet (a playback that ended): no `played`
  // for it.
  void clear();

 private:
  void run();

  const std::function<void()> played_;
  std::mutex mutex_;
  std::condition_variable wake_;
  sound_schedule schedule_;  // guarded by mutex_, with quit_
  bool quit_ = false;
  std::thread thread_;  // last: starts once the rest is set up
};
