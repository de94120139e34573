/*
 * The camera device. set_capture_param stores the requested rate and size. set_output_format picks
 * a format from those the open device lists, sets it and keeps it. set_encode_param turns the kept
 * format into the publisher's video parameters. process_data sends each polled frame to the
 * publisher, then to the host. close_device drops the kept format along with the graph, so
 * set_encode_param does nothing until the next set_output_format.
 */
#include "devices/video_capture.h"

#include <vector>

#include "devices/format_choice.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

using namespace capture_platform;

namespace {
constexpr int default_fps = 20;

}  // namespace

video_capture::video_capture(std::shared_ptr<i_capture_platform> platform,
                             const host_events& host, i_publish_target& target,
                             lrk::thread_launcher launch)
    : dshow_capture(std::move(platform), device_category::video_input, std::move(launch)),
      host_(host),
      target_(target) {}

void video_capture::close_device() {
  dshow_capture::close_device();
  output_type_.reset();
}

void video_capture::set_capture_param(const int* params) {
  // Example: {0, 640, 480} gives 20 fps at 640x480; the size is stored as given, even 0 or
  // negative.
  fps_ = params[0] > 0 ? params[0] : default_fps;
  width_ = params[1];
  height_ = params[2];
}

int video_capture::set_output_format() {
  // When no format suits, none is kept, and set_encode_param then passes nothing on.
  output_type_.reset();
  std::vector<media_type> formats = listed_formats();
  for (const media_type& f : formats)
    if (format_choice::is_acceptable_video(f))
      log("video cap device w:%d, h:%d, fps:%d", f.width, f.height,
          format_choice::fps_of_interval(f.avg_time_per_frame));

  const std::optional<std::size_t> chosen =
      format_choice::choose_video_format(formats, width_, height_);
  if (!chosen) {
    log("no video cap device finded!");
    return e_fail;
  }
  media_type type = std::move(formats[*chosen]);
  // The device's size stays; only the rate is ours.
  type.avg_time_per_frame = format_choice::interval_of_fps(fps_);

  // The read-back runs only after a successful set, and its result becomes the one returned.
  int result = source()->set_format(type);
  if (result >= 0) {
    media_type read_back;
    result = source()->current_format(&read_back);
  }
  if (result >= 0) {
    host_.video_format(type.width, type.height, type.bit_count);
    log("set output video format by w:%d, h:%d, fps=%d!", type.width, type.height,
        format_choice::fps_of_interval(type.avg_time_per_frame));
  } else {
    log("set output video format failed!");
  }
  // Kept whatever the result, so set_encode_param uses it even after a failed set or read-back.
  output_type_ = std::move(type);
  return result;
}

int video_capture::set_encode_param(float quality) {
  if (!output_type_) return 0;
  const media_type& type = *output_type_;
  const int bit_rate = format_choice::video_bit_rate(type.width, type.height, quality);
  int pix_fmt = AV_PIX_FMT_NONE;
  // Only the two acceptable subtypes map to a pixel format; any other leaves the publisher
  // untouched.
  if (type.subtype == media_subtype::yuy2) pix_fmt = AV_PIX_FMT_YUYV422;
  if (type.subtype == media_subtype::rgb24) pix_fmt = AV_PIX_FMT_BGR24;
  if (pix_fmt == AV_PIX_FMT_NONE) return 0;
  target_.set_video_param(bit_rate, type.width, type.height, pix_fmt, fps_, type.width,
                          type.height);
  return 0;
}

int video_capture::process_data(const capture_data& item) {
  // The default record that an empty queue returns has no data and is skipped.
  if (!item.data) return 0;
  target_.write_video(item.data, item.size, item.start_time);
  host_.video_frame(item.data.get(), item.size);
  return 0;
}
