/*
 * Records, for each arriving picture, the delay between the capture time read from its strip and
 * its arrival on the strip's clock, and summarises those delays. Both picture entry points read
 * the clock before decoding and hand both times to record. record counts every picture but stores
 * only fresh readings. summary, recent_summary and write_samples read the stored samples under the
 * same mutex.
 */
#include "capture_delay.h"

#include <algorithm>
#include <cstdio>

void capture_delay::on_bottom_up_picture(const unsigned char* bytes, int width, int height) {
  // The arrival time is taken before the strip is read, so decoding time does not count as delay.
  const std::uint32_t arrived = time_strip::clock_ms();
  record(time_strip::read_bottom_up_bgr24(bytes, width, height), arrived);
}

void capture_delay::on_picture(const unsigned char* top_row, std::ptrdiff_t stride, int width,
                               int height) {
  const std::uint32_t arrived = time_strip::clock_ms();
  record(time_strip::read_bgr24(top_row, stride, width, height), arrived);
}

void capture_delay::record(std::optional<std::uint32_t> captured, std::uint32_t arrived) {
  std::lock_guard lock(mutex_);
  ++pictures_;
  // A strip the encoder carried over from an earlier picture says nothing new.
  if (!captured || !freshness_.is_fresh(*captured)) return;
  samples_.push_back({arrived, time_strip::elapsed_ms(arrived, *captured)});
}

std::vector<delay_sample> capture_delay::samples() const {
  std::lock_guard lock(mutex_);
  return samples_;
}

bool capture_delay::write_samples(const std::string& path) const {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  bool written = true;
  for (const delay_sample& s : samples())
    written = std::fprintf(out, "%u %d\n", s.arrived_ms, s.delay_ms) > 0 && written;
  return std::fclose(out) == 0 && written;
}

delay_summary capture_delay::summary() const {
  std::vector<std::int32_t> delays;
  delay_summary summary;
  {
    std::lock_guard lock(mutex_);
    for (const delay_sample& s : samples_) delays.push_back(s.delay_ms);
    summary.pictures = pictures_;
  }
  rank(std::move(delays), summary);
  return summary;
}

delay_summary capture_delay::recent_summary(std::uint32_t now_ms, std::uint32_t span_ms) const {
  std::vector<std::int32_t> delays;
  {
    std::lock_guard lock(mutex_);
    // In arrival order: the recent ones are at the end.
    for (auto s = samples_.rbegin(); s != samples_.rend(); ++s) {
      const std::int32_t age = time_strip::elapsed_ms(now_ms, s->arrived_ms);
      // Walking newest first, the first sample older than the span or with a negative age ends the
      // scan.
      if (age < 0 || static_cast<std::uint32_t>(age) > span_ms) break;
      delays.push_back(s->delay_ms);
    }
  }
  delay_summary summary;
  summary.pictures = delays.size();
  rank(std::move(delays), summary);
  return summary;
}

void capture_delay::rank(std::vector<std::int32_t> delays, delay_summary& summary) {
  summary.read = delays.size();
  if (delays.empty()) return;
  std::sort(delays.begin(), delays.end());
  // Nearest rank.
  auto at = [&delays](double share) {
    // Adding 0.999999 rounds up. With 10 delays the median is the 5th (5.999999 gives 5) and the
    // 95th percentile the 10th (10.499999 gives 10); the clamp keeps rank 1 for tiny shares.
    const std::size_t at = static_cast<std::size_t>(share * static_cast<double>(delays.size()) + 0.999999);
    return static_cast<double>(delays[std::clamp<std::size_t>(at, 1, delays.size()) - 1]);
  };
  summary.median_ms = at(0.5);
  summary.p95_ms = at(0.95);
  summary.max_ms = delays.back();
}

std::string capture_delay::describe(const delay_summary& s) {
  if (s.read == 0) return "no capture times in this stream";
  char line[160];
  std::snprintf(line, sizeof line, "median %.0f ms, 95th percentile %.0f ms, max %.0f ms (read on %.0f%% of %llu pictures)",
                s.median_ms, s.p95_ms, s.max_ms,
                100.0 * static_cast<double>(s.read) / static_cast<double>(s.pictures),
                static_cast<unsigned long long>(s.pictures));
  return line;
}
