#include "time_line.h"

#include <algorithm>

namespace {

// Saturating, for hostile timestamps near the ends of 64 bits.
int64_t add(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

int64_t distance(int64_t from, int64_t to) {
  int64_t d;
  if (__builtin_sub_overflow(to, from, &d)) return to > from ? INT64_MAX : INT64_MIN;
  return d;
}

}  // namespace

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
    const int64_t step = distance(standing, add(pts_ms, s.offset));
    if (step < -leap_ms || step > leap_ms) {
      const int64_t from_break = distance(epoch_start_pts_, pts_ms);
      if (s.epoch < epoch_ && from_break >= -leap_ms && from_break <= leap_ms) {
        // The other stream broke here already: the same new time line.
        s.epoch = epoch_;
        s.offset = epoch_offset_;
      } else {
        ++epoch_;
        epoch_offset_ = distance(pts_ms, add(standing, 1));
        epoch_start_pts_ = pts_ms;
        s.epoch = epoch_;
        s.offset = epoch_offset_;
      }
    }
  }
  s.seen = true;
  s.last = add(pts_ms, s.offset);
  return s.last;
}
