/*
 * Castbay's threads feed formats and frames here. Each frame is converted under a mutex it shares
 * with format changes, then posted to latest_picture. Counters are atomics, so counts() can read
 * them from the host thread without locking. start_room resets only the refusal counts; the others
 * keep growing across rooms.
 */
#include "preview_callback.h"

#include <cstdarg>
#include <cstdio>

#include "common/printf_text.h"

void preview_callback::on_video_format(int width, int height, int bits_per_pixel) {
  width_ = width;
  height_ = height;
  bits_per_pixel_ = bits_per_pixel;
  // The lock keeps convert from running while the converter's format changes.
  std::lock_guard lock(converter_mutex_);
  if (!converter_.set_format(width, height, bits_per_pixel))
    std::fprintf(stderr, "room_window: cannot show %dx%d frames of %d bits\n", width, height, bits_per_pixel);
}

void preview_callback::on_audio_format(int channels, int sample_rate, int) {
  channels_ = channels;
  sample_rate_ = sample_rate;
}

void preview_callback::on_video_frame(unsigned char* data, int size) {
  // Counted before conversion, so frames includes ones that never became pictures.
  ++frames_;
  QImage picture;
  {
    std::lock_guard lock(converter_mutex_);
    picture = converter_.convert(data, size);
  }
  // A frame the converter could not turn into a picture is counted but not posted.
  if (!picture.isNull()) pictures_->post(std::move(picture));
}

void preview_callback::on_audio_frame(unsigned char*, int) { ++sound_buffers_; }

void preview_callback::on_log(int level, std::string format, ...) {
  if (level != 0) return;  // level 3 is one line per packet
  va_list args;
  va_start(args, format);
  const std::string line = lrk::vprintf_text(format.c_str(), args);
  va_end(args);
  std::fprintf(stderr, "castbay: %s\n", line.c_str());
}

void preview_callback::on_status(int code) {
  if (code == castbay_status_video_refused) ++refused_video_;
  else ++refused_audio_;
}

void preview_callback::start_room() {
  refused_video_ = 0;
  refused_audio_ = 0;
}

capture_counts preview_callback::counts() const {
  // Each field is read separately, so the values can come from slightly different moments.
  capture_counts c;
  c.width = width_;
  c.height = height_;
  c.bits_per_pixel = bits_per_pixel_;
  c.channels = channels_;
  c.sample_rate = sample_rate_;
  c.frames = frames_;
  c.sound_buffers = sound_buffers_;
  c.refused_video = refused_video_;
  c.refused_audio = refused_audio_;
  return c;
}
