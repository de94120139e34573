// Views of what a pipeline delivered, as the sink copies them: the one copy
// a sample gets writes the host's layout straight from GStreamer's memory.
// Each view maps its buffers for reading for as long as it lives; one whose
// memory cannot be mapped is not readable and must not reach the sink.
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/capture_platform.h"

namespace capture_platform::gstreamer {

// One YUY2 or RGB24 (GStreamer's BGR) video frame: YUY2 is copied top row
// first and RGB24 bottom row first, both as packed rows of width x 2 or
// width x 3 bytes, whatever the strides of the buffer (a driver's, or
// GStreamer's rows padded to 4 bytes).
class video_frame_sample final : public i_media_sample {
 public:
  // `buffer` and `info` must outlive the view; `layout` is yuy2 or rgb24.
  video_frame_sample(GstBuffer* buffer, const GstVideoInfo& info, media_subtype layout);
  ~video_frame_sample() override;
  video_frame_sample(const video_frame_sample&) = delete;
  video_frame_sample& operator=(const video_frame_sample&) = delete;

  // False when the frame could not be mapped (its memory refused, or it is
  // shorter than its caps say).
  bool readable() const { return mapped_; }
  int actual_data_length() const override;
  void copy_to(std::uint8_t* destination) const override;
  std::optional<std::int64_t> capture_tick() const override { return capture_tick_; }
  // When the frame was captured (the platform's clock, ms), if known.
  void set_capture_tick(std::optional<std::int64_t> tick) { capture_tick_ = tick; }

 private:
  std::optional<std::int64_t> capture_tick_;
  GstVideoFrame frame_{};
  bool mapped_ = false;
  const media_subtype layout_;
};

// The bytes of one or more buffers, end to end: sound, re-chunked or not,
// and video in layouts the host takes as they come (JPEG, other raw ones).
class buffer_bytes_sample final : public i_media_sample {
 public:
  // The buffers must outlive the view.
  explicit buffer_bytes_sample(const std::vector<GstBuffer*>& buffers);
  ~buffer_bytes_sample() override;
  buffer_bytes_sample(const buffer_bytes_sample&) = delete;
  buffer_bytes_sample& operator=(const buffer_bytes_sample&) = delete;

  // False when any of the buffers could not be mapped.
  bool readable() const { return readable_; }
  int actual_data_length() const override { return length_; }
  void copy_to(std::uint8_t* destination) const override;
  std::optional<std::int64_t> capture_tick() const override { return capture_tick_; }
  // When the first byte was captured (the platform's clock, ms), if known.
  void set_capture_tick(std::optional<std::int64_t> tick) { capture_tick_ = tick; }

 private:
  std::optional<std::int64_t> capture_tick_;
  struct mapped_buffer {
    GstBuffer* buffer;
    GstMapInfo map;
  };
  std::vector<mapped_buffer> maps_;
  bool readable_ = true;
  int length_ = 0;
};

}  // namespace capture_platform::gstreamer
