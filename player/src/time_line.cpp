/*
 * Maps each stream's own timestamps onto one playback time line by adding a per-stream offset, and
 * starts a new time line when a frame lands further than leap_ms from the newest mapped time. Each
 * mapped time becomes its stream's last, and newest compares these across both streams.
 */
#include "time_line.h"

#include <algorithm>

#include "saturating.h"

int64_t time_line::newest() const {
  bool any = false;
  int64_t newest = 0;
  for (const stream_state& s : streams_)
    if (s.seen) {
      newest = any ? std::max(newest, s.last) : s.last;
      any = true;
    }
  return newest;
}

int64_t time_line::map(stream_kind stream, int64_t pts_ms, int64_t leap_ms) {
  stream_state& s = streams_[stream];
  if (!s.seen) {
    s.epoch = epoch_;
    s.offset = epoch_offset_;
  } else if (leap_ms > 0) {
    const int64_t standing = newest();
    const int64_t step = saturating_sub(saturating_add(pts_ms, s.offset), standing);
    if (step < -leap_ms || step > leap_ms) {
      const int64_t from_break = saturating_sub(pts_ms, epoch_start_pts_);
      if (s.epoch < epoch_ && from_break >= -leap_ms && from_break <= leap_ms) {
        // The other stream broke here already: the same new time line.
        s.epoch = epoch_;
        s.offset = epoch_offset_;
      } else {
        ++epoch_;
        // For example, standing at 5000 when a restart arrives at pts 0 gives offset 5001, so that
        // frame maps to 5001, one ms past the newest time.
        epoch_offset_ = saturating_sub(saturating_add(standing, 1), pts_ms);
        epoch_start_pts_ = pts_ms;
        s.epoch = epoch_;
        s.offset = epoch_offset_;
      }
    }
  }
  s.seen = true;
  s.last = saturating_add(pts_ms, s.offset);
  return s.last;
}
