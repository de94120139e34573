#include "sound_schedule.h"

sound_schedule::sound_schedule(int frames_per_second) { set_rate(frames_per_second); }

void sound_schedule::set_rate(int frames_per_second) {
  const int rate = frames_per_second > 0 ? frames_per_second : 1;
  if (rate == rate_) return;
  // A new run at the new rate from where the queued sound ends.
  anchor_ = end_;
  frames_since_anchor_ = 0;
  rate_ = rate;
}

void sound_schedule::clear() {
  started_ = false;
  frames_since_anchor_ = 0;
  ends_.clear();
}

sound_schedule::time_point sound_schedule::at(std::int64_t frames) const {
  // Whole runs counted in frames, so no rounding adds up over a long run.
  const std::int64_t seconds = frames / rate_;
  const std::int64_t rest = frames % rate_;
  return anchor_ + std::chrono::seconds(seconds) + std::chrono::nanoseconds(rest * 1000000000 / rate_);
}

sound_schedule::time_point sound_schedule::queue(std::int64_t frames, time_point now) {
  if (!started_ || now >= end_) {
    // Nothing left to play: the card starts again with this buffer.
    started_ = true;
    anchor_ = now;
    frames_since_anchor_ = 0;
  }
  frames_since_anchor_ += frames > 0 ? frames : 0;
  end_ = at(frames_since_anchor_);
  ends_.push_back(end_);
  return end_;
}

int sound_schedule::take_played(time_point now) {
  int played = 0;
  while (!ends_.empty() && ends_.front() <= now) {
    ends_.pop_front();
    ++played;
  }
  return played;
}

std::optional<sound_schedule::time_point> sound_schedule::next_due() const {
  if (ends_.empty()) return std::nullopt;
  return ends_.front();
}
