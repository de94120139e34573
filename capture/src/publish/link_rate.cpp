/*
 * Sets the encoder's rate from the queue's span. A span past the trigger lowers it to what the
 * measured throughput fits, unless a step down is still held. A span under half the trigger, kept
 * for hold_up, raises it in steps toward the host's rate. Spans in between leave it alone.
 */
#include "publish/link_rate.h"

#include <algorithm>

namespace {

// Down to a round figure: 100 kbit/s steps, 10 kbit/s below that.
int round_down(double rate) {
  // 1,234,567 bit/s rounds to 1,200,000; 54,321 rounds to 50,000.
  const int step = rate >= 100000 ? 100000 : 10000;
  return static_cast<int>(rate / step) * step;
}

}  // namespace

link_rate::link_rate(int host_rate, int audio_rate, int trigger)
    : host_rate_(std::max(host_rate, 1)),
      audio_rate_(std::max(audio_rate, 0)),
      trigger_(trigger),
      floor_(std::min(host_rate_, std::max(host_rate_ / 10, min_floor))),
      current_(host_rate_) {}

int link_rate::next(clock::time_point now, std::int64_t span_ms, std::int64_t throughput) {
  // A step down within hold_down of the last change is skipped.
  const bool held = changed_ && now - last_change_ < hold_down;
  if (span_ms > trigger_) {
    // A long queue also ends any short spell, so a step up needs a fresh one.
    short_ = false;
    if (throughput > 0 && !held) {
      // With 1,000,000 bit/s measured and 128,000 of sound, 872,000 × 0.8 = 697,600 rounds down to
      // 600,000.
      const int fits = round_down((static_cast<double>(throughput) - audio_rate_) * headroom);
      const int lowered = std::max(floor_, fits);
      if (lowered < current_) {
        current_ = lowered;
        last_change_ = now;
        changed_ = true;
      }
    }
    return current_;
  }
  // Between half the trigger and the trigger the rate holds, and a short-queue spell already
  // started keeps its start time.
  if (span_ms * 2 > trigger_) return current_;  // neither long nor short
  if (!short_) {
    short_ = true;
    short_since_ = now;
  }
  // Steps up only once the queue has stayed under half the trigger for hold_up and hold_up has
  // passed since the last change; each step adds 15 % of the host's rate, capped at the host's
  // rate.
  if (current_ < host_rate_ && now - short_since_ >= hold_up &&
      (!changed_ || now - last_change_ >= hold_up)) {
    current_ = std::min(host_rate_, current_ + std::max(static_cast<int>(host_rate_ * step_up), 1));
    last_change_ = now;
    changed_ = true;
  }
  return current_;
}
