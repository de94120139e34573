/*
 * Keeps a room's link figures: statuses set the episode count and congested flag, and samples
 * overwrite the latest rates and feed a window of congestion readings that at() averages into the
 * light.
 */
#include "link_tally.h"

#include <algorithm>

void link_tally::on_status(int code) {
  if (code == castbay_status_congested) {
    ++figures_.episodes;
    figures_.congested = true;
  } else if (code == castbay_status_congestion_ended) {
    figures_.congested = false;
  }
}

void link_tally::sample(const castbay_link_stats& stats, clock::time_point now) {
  // A zero or negative rate is skipped whole, so it neither sets lowest_bit_rate nor enters the
  // light's window.
  if (stats.bit_rate <= 0) return;
  figures_.dropped_pictures = stats.dropped_pictures;
  figures_.bit_rate = stats.bit_rate;
  figures_.host_bit_rate = stats.host_bit_rate;
  figures_.lowest_bit_rate =
      figures_.lowest_bit_rate == 0 ? stats.bit_rate : std::min(figures_.lowest_bit_rate, stats.bit_rate);
  figures_.longest_queue_ms = std::max(figures_.longest_queue_ms, stats.queue_ms);
  // Old readings go only when a sample arrives, so at() also skips those older than light_span.
  recent_.emplace_back(now, stats.congestion);
  while (!recent_.empty() && now - recent_.front().first > light_span) recent_.pop_front();
}

link_tally::figures link_tally::at(clock::time_point now) const {
  figures f = figures_;
  float sum = 0;
  int counted = 0;
  for (const auto& [when, congestion] : recent_) {
    if (now - when > light_span) continue;
    sum += congestion;
    ++counted;
  }
  // No reading within light_span gives 0 instead of a division by zero.
  f.light = counted ? sum / counted : 0;
  return f;
}
