#include "capture_delay.h"

#include <algorithm>
#include <cstdio>

void capture_delay::on_bottom_up_picture(const unsigned char* bytes, int width, int height) {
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
  std::vector<std::int32_t> sorted;
  delay_summary summary;
  {
    std::lock_guard lock(mutex_);
    for (const delay_sample& s : samples_) sorted.push_back(s.delay_ms);
    summary.pictures = pictures_;
  }
  summary.read = sorted.size();
  if (sorted.empty()) return summary;
  std::sort(sorted.begin(), sorted.end());
  // Nearest rank.
  auto rank = [&sorted](double share) {
    const std::size_t at = static_cast<std::size_t>(share * static_cast<double>(sorted.size()) + 0.999999);
    return static_cast<double>(sorted[std::clamp<std::size_t>(at, 1, sorted.size()) - 1]);
  };
  summary.median_ms = rank(0.5);
  summary.p95_ms = rank(0.95);
  summary.max_ms = sorted.back();
  return summary;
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
