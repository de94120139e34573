#include "platform/gstreamer/gst_media_sample.h"

#include <cstring>

namespace capture_platform::gstreamer {
namespace {

int packed_row_bytes(media_subtype layout, int width) {
  return layout == media_subtype::rgb24 ? width * 3 : width * 2;
}

// Copies `rows` rows of `row_bytes` each from rows `stride` bytes apart
// into packed rows, in the same order or bottom row first.
void copy_rows(const std::uint8_t* source, int stride, int row_bytes, int rows, bool bottom_up,
               std::uint8_t* destination) {
  for (int row = 0; row < rows; ++row) {
    const int target = bottom_up ? rows - 1 - row : row;
    std::memcpy(destination + static_cast<std::ptrdiff_t>(target) * row_bytes,
                source + static_cast<std::ptrdiff_t>(row) * stride,
                static_cast<std::size_t>(row_bytes));
  }
}

}  // namespace

video_frame_sample::video_frame_sample(GstBuffer* buffer, const GstVideoInfo& info,
                                       media_subtype layout)
    : layout_(layout) {
  // The frame's own info carries the strides and offsets the buffer's video
  // meta reports (a driver's padded rows), which the caps alone do not.
  mapped_ = gst_video_frame_map(&frame_, const_cast<GstVideoInfo*>(&info), buffer, GST_MAP_READ);
}

video_frame_sample::~video_frame_sample() {
  if (mapped_) gst_video_frame_unmap(&frame_);
}

int video_frame_sample::actual_data_length() const {
  if (!mapped_) return 0;
  return packed_row_bytes(layout_, GST_VIDEO_FRAME_WIDTH(&frame_)) * GST_VIDEO_FRAME_HEIGHT(&frame_);
}

void video_frame_sample::copy_to(std::uint8_t* destination) const {
  if (!mapped_) return;
  const auto* source = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame_, 0));
  copy_rows(source, GST_VIDEO_FRAME_PLANE_STRIDE(&frame_, 0),
            packed_row_bytes(layout_, GST_VIDEO_FRAME_WIDTH(&frame_)),
            GST_VIDEO_FRAME_HEIGHT(&frame_), layout_ == media_subtype::rgb24, destination);
}

buffer_bytes_sample::buffer_bytes_sample(const std::vector<GstBuffer*>& buffers) {
  maps_.reserve(buffers.size());
  for (GstBuffer* buffer : buffers) {
    mapped_buffer mapped{buffer, {}};
    if (!gst_buffer_map(buffer, &mapped.map, GST_MAP_READ)) {
      readable_ = false;
      length_ = 0;
      return;
    }
    maps_.push_back(mapped);
    length_ += static_cast<int>(mapped.map.size);
  }
}

buffer_bytes_sample::~buffer_bytes_sample() {
  for (auto& mapped : maps_) gst_buffer_unmap(mapped.buffer, &mapped.map);
}

void buffer_bytes_sample::copy_to(std::uint8_t* destination) const {
  if (!readable_) return;
  for (const auto& mapped : maps_) {
    std::memcpy(destination, mapped.map.data, mapped.map.size);
    destination += mapped.map.size;
  }
}

}  // namespace capture_platform::gstreamer
