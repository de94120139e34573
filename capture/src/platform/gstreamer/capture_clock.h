// When a buffer was captured, on the platform's clock. GStreamer stamps
// each buffer with its capture moment as a running time of its pipeline's
// clock (the system's monotonic clock for the built-in devices; a sound
// server's source may provide its own); the platform's clock, the capture
// strip's and the devices' stamps are the monotonic clock in milliseconds.
// The moment is carried over as its age: how long ago it was on the
// pipeline's clock is how long ago it was on ours, whichever clock runs.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <optional>

namespace capture_platform::gstreamer {

// The monotonic clock's reading (ns) at `running_time` of the pipeline that
// `element` runs in; nothing for an invalid time or an element without a
// clock (not playing).
std::optional<std::int64_t> monotonic_ns_at(GstElement* element, GstClockTime running_time);

// The same for a buffer's PTS within `segment` (null: a running time of its
// own); nothing when the buffer has no PTS or it lies outside the segment.
std::optional<std::int64_t> buffer_capture_ns(GstElement* element, const GstSegment* segment,
                                              GstClockTime pts);

// Nanoseconds to the platform's milliseconds, rounded down.
inline std::int64_t ns_to_tick(std::int64_t ns) {
  return ns >= 0 ? ns / 1'000'000 : -((-ns + 999'999) / 1'000'000);
}

}  // namespace capture_platform::gstreamer
