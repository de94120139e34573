/*
 * Converts a pipeline running time to a steady_clock reading in nanoseconds. On a monotonic system
 * clock the running time plus base time already is that reading; on any other clock, the age of
 * the moment on the pipeline's clock is subtracted from steady_clock's now. buffer_capture_ns
 * first maps a buffer's PTS to running time through its segment.
 */
#include "platform/gstreamer/capture_clock.h"

#include <chrono>

#include "platform/gstreamer/gst_holders.h"

namespace capture_platform::gstreamer {

std::optional<std::int64_t> monotonic_ns_at(GstElement* element, GstClockTime running_time) {
  // A clock and base time exist only once the element is in a playing pipeline.
  if (!element || !GST_CLOCK_TIME_IS_VALID(running_time)) return std::nullopt;
  gst_object_ptr<GstClock> clock(gst_element_get_clock(element));
  if (!clock) return std::nullopt;
  const GstClockTime base = gst_element_get_base_time(element);
  if (!GST_CLOCK_TIME_IS_VALID(base)) return std::nullopt;
  // The system clock on its default type reads the monotonic clock itself.
  if (GST_IS_SYSTEM_CLOCK(clock.get())) {
    GstClockType type = GST_CLOCK_TYPE_REALTIME;
    g_object_get(clock.get(), "clock-type", &type, nullptr);
    if (type == GST_CLOCK_TYPE_MONOTONIC) return static_cast<std::int64_t>(base + running_time);
  }
  // Read back to back so the measured age is not skewed by a delay between the two clocks.
  const GstClockTime clock_now = gst_clock_get_time(clock.get());
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  if (!GST_CLOCK_TIME_IS_VALID(clock_now)) return std::nullopt;
  // Negative for a running time still ahead, putting the result after now.
  const std::int64_t age =
      static_cast<std::int64_t>(clock_now) - static_cast<std::int64_t>(base + running_time);
  return now - age;
}

std::optional<std::int64_t> buffer_capture_ns(GstElement* element, const GstSegment* segment,
                                              GstClockTime pts) {
  if (!GST_CLOCK_TIME_IS_VALID(pts)) return std::nullopt;
  GstClockTime running = pts;
  // Outside the segment the conversion gives an invalid time, which monotonic_ns_at turns into
  // nothing; a segment not in time format leaves the PTS as the running time.
  if (segment && segment->format == GST_FORMAT_TIME)
    running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts);
  return monotonic_ns_at(element, running);
}

}  // namespace capture_platform::gstreamer
