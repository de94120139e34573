// A room's link as its host follows it: castbay's congestion statuses and
// the figures read_link_stats gives, sampled now and then, summed up as the
// example hosts show them (the episodes, the pictures dropped, the lowest
// bit rate and the longest queue) and as a light (the congestion figure
// averaged over the last few seconds).
#pragma once

#include <chrono>
#include <deque>
#include <utility>

#include "castbay/live_av_capture.h"

class link_tally {
 public:
  using clock = std::chrono::steady_clock;
  // What the light averages over.
  static constexpr std::chrono::seconds light_span{3};

  struct figures {
    int episodes = 0;          // congestion episodes begun
    bool congested = false;    // one is going on
    long long dropped_pictures = 0;
    int lowest_bit_rate = 0;   // 0 before the first sample
    int bit_rate = 0;          // the latest sample's
    int host_bit_rate = 0;
    int longest_queue_ms = 0;
    float light = 0;           // congestion, 0 to 1, over light_span
  };

  // A castbay status: 6 and 7 begin and end an episode.
  void on_status(int code);
  // read_link_stats' figures at `now`; samples of a room not yet publishing
  // (a zero rate) count for nothing.
  void sample(const castbay_link_stats& stats, clock::time_point now);
  figures at(clock::time_point now) const;
  // A new room: everything starts again.
  void reset() { *this = link_tally{}; }

 private:
  figures figures_;
  std::deque<std::pair<clock::time_point, float>> recent_;
};
