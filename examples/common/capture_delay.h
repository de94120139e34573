// How late the pictures of a room arrive: reads the capture time that
// castbay's test camera draws into each picture and keeps the delay from
// capture to the moment the picture reached this host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "time_strip/time_strip.h"

// One picture whose capture time was read: when it arrived (the strip's
// clock) and how long after its capture.
struct delay_sample {
  std::uint32_t arrived_ms = 0;
  std::int32_t delay_ms = 0;
};

struct delay_summary {
  std::uint64_t pictures = 0;  // pictures looked at
  std::uint64_t read = 0;      // pictures whose capture time could be read
  double median_ms = 0, p95_ms = 0, max_ms = 0;
};

class capture_delay {
 public:
  // A picture that has just arrived, as the player delivers it (packed
  // BGR24, bottom row first) or top row first with a row stride.
  void on_bottom_up_picture(const unsigned char* bytes, int width, int height);
  void on_picture(const unsigned char* top_row, std::ptrdiff_t stride, int width, int height);

  delay_summary summary() const;
  // The same over the pictures read that arrived in the last `span_ms`
  // before `now_ms` (the strip's clock): a running figure. pictures = read.
  delay_summary recent_summary(std::uint32_t now_ms, std::uint32_t span_ms) const;
  // The pictures read so far, in arrival order.
  std::vector<delay_sample> samples() const;
  // Writes the samples as lines "ARRIVED_MS DELAY_MS"; false on a write error.
  bool write_samples(const std::string& path) const;
  // One line for a host's figures: the delays and the share read, or
  // "no capture times in this stream".
  static std::string describe(const delay_summary& summary);

 private:
  void record(std::optional<std::uint32_t> captured, std::uint32_t arrived);
  static void rank(std::vector<std::int32_t> delays, delay_summary& summary);

  mutable std::mutex mutex_;  // guards everything below
  std::uint64_t pictures_ = 0;
  time_strip::freshness freshness_;
  std::vector<delay_sample> samples_;
};
