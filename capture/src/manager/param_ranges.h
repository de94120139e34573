// The ranges the host's capture parameters are held to. The setters return
// nothing, so a value outside its range is clamped to the bound it passed
// and the host is told once, at level 0.
#pragma once

#include "host_events.h"

struct param_range {
  const char* name;  // as the log line names it
  int low;
  int high;
};

namespace param_ranges {
inline constexpr param_range width{"video width", 1, 16384};
inline constexpr param_range height{"video height", 1, 16384};
// 0 is taken too: the camera's default rate (20 fps).
inline constexpr param_range frame_rate{"frame rate", 1, 240};
inline constexpr param_range sample_rate{"sample rate", 8000, 192000};
inline constexpr param_range channels{"channels", 1, 8};
inline constexpr param_range audio_bit_rate{"audio bit rate", 8000, 512000};
}  // namespace param_ranges

// `value` when it lies within `range`, otherwise the bound it passed, with
// one level-0 line naming the value and that bound.
int clamp_param(const host_events& host, const param_range& range, int value);
