// How often the play thread looks at the cache: every 20 ms, or often
// enough for a stream of more than 50 pictures a second to leave one
// picture per pass without falling behind.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

// The interval of a stream's pictures, from the times of the last few
// decoded ones (their median step, so a late or missing picture does not
// move it). Poll thread only.
class picture_interval {
 public:
  void observe(int64_t pts_ms);
  // 0 until two pictures a plausible step apart were seen.
  int64_t ms() const;

 private:
  static constexpr std::size_t window = 9;
  static constexpr int64_t longest_step_ms = 1000;  // a longer step is a gap, not a rate
  std::array<int64_t, window> steps_{};
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  bool has_last_ = false;
  int64_t last_pts_ = 0;
};

// The pause between two passes for pictures `picture_interval_ms` apart
// (0: unknown): 20 ms, the pace one picture per pass keeps up with at up to
// 50 pictures a second; for faster streams half their interval (at least
// 4 ms), so one picture per pass keeps up and a late pass is made good.
std::chrono::microseconds play_pass_interval(int64_t picture_interval_ms);
