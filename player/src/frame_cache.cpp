/*
 * Both lists count each frame's buffer sizes in on add and out on pop or clear, so `bytes` matches
 * the frames held.
 */
#include "frame_cache.h"

std::size_t frame_cache::bytes_of(const AVFrame& frame) {
  std::size_t bytes = 0;
  for (const AVBufferRef* buf : frame.buf)
    if (buf) bytes += buf->size;
  return bytes;
}

void frame_cache::drop_older_than(int64_t pts_ms) {
  video_.drop_older_than(pts_ms);
  audio_.drop_older_than(pts_ms);
}

bool frame_cache::bounded_list::add(lrk::av_frame_ptr frame, full_policy policy) {
  const std::size_t size = bytes_of(*frame);
  // Room is made only for a frame within the byte bound; a larger one is refused below, and the
  // cached frames are kept.
  if (policy == drop_oldest && size <= byte_limit)
    while (!frames.empty() && (frames.size() > count_limit || size > byte_limit - bytes)) pop();
  // Subtracting keeps the check from wrapping, since bytes never passes byte_limit.
  if (frames.size() > count_limit || size > byte_limit - bytes) return false;
  bytes += size;
  frames.push_back(std::move(frame));
  return true;
}

void frame_cache::bounded_list::pop() {
  if (frames.empty()) return;
  bytes -= bytes_of(*frames.front());
  frames.pop_front();
}

void frame_cache::bounded_list::clear() {
  frames.clear();
  bytes = 0;
}

void frame_cache::bounded_list::drop_older_than(int64_t pts_ms) {
  while (!frames.empty() && (frames.front()->pts == AV_NOPTS_VALUE || frames.front()->pts < pts_ms)) pop();
}
