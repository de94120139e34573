// When a sound card of no hardware has played what it was given. Buffers
// play one after the other, each for its exact duration, from the arrival
// of the first one; only a queue that ran dry starts the schedule again, at
// the next arrival. Looking at the schedule late (a thread that woke up
// late) does not move it: what is due by then is played all at once, so the
// acknowledgements keep the total duration of the buffers and the card
// neither drifts behind real time nor runs ahead of it. No clock of its
// own: the caller passes the time, so it is tested on a fake one.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

class sound_schedule {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  // `frames_per_second`: the sample rate (a frame holds one sample per channel).
  explicit sound_schedule(int frames_per_second = 44100);

  // Buffers queued from now on play at this rate, right after those queued.
  void set_rate(int frames_per_second);
  // Forgets everything queued; the next buffer starts a new schedule.
  void clear();
  // A buffer of `frames` arriving at `now`; returns when it will have played.
  time_point queue(std::int64_t frames, time_point now);
  // How many buffers have played by `now`; they are forgotten.
  int take_played(time_point now);
  // When the oldest buffer not yet taken will have played; none when empty.
  std::optional<time_point> next_due() const;
  // When everything queued will have played (`now` or earlier: it ran dry).
  time_point end() const { return end_; }
  std::size_t pending() const { return ends_.size(); }

 private:
  time_point at(std::int64_t frames) const;

  int rate_ = 1;
  bool started_ = false;
  time_point anchor_{};             // where the current run of buffers began
  std::int64_t frames_since_anchor_ = 0;
  time_point end_{};
  std::deque<time_point> ends_;     // each queued buffer's end, oldest first
};
