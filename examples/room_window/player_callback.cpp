#include "player_callback.h"

#include <QImage>

#include <cstdarg>
#include <cstdio>

#include "common/printf_text.h"

void player_callback::start_counting() {
  pictures_delivered_ = 0;
  sound_buffers_ = 0;
  last_status_ = -1;
  first_picture_ms_ = -1;
  play_start_ = clock::now();
}

watch_counts player_callback::counts() const {
  watch_counts c;
  c.width = width_;
  c.height = height_;
  c.channels = channels_;
  c.sample_rate = sample_rate_;
  c.pictures = pictures_delivered_;
  c.sound_buffers = sound_buffers_;
  c.last_status = last_status_;
  c.first_picture_ms = first_picture_ms_;
  return c;
}

void player_callback::on_video_format(int width, int height, int) {
  width_ = width;
  height_ = height;
}

void player_callback::on_audio_format(int channels, int sample_rate, int) {
  channels_ = channels;
  sample_rate_ = sample_rate;
  sound_->set_format(channels, sample_rate);
}

void player_callback::on_video_frame(unsigned char* data, int size) {
  const int width = width_, height = height_;
  if (width <= 0 || height <= 0 || size != width * height * 3) return;
  if (pictures_delivered_++ == 0)
    first_picture_ms_ = std::chrono::duration<double, std::milli>(clock::now() - play_start_.load()).count();
  // Bottom row first: a QImage over the player's bytes (no copy), mirrored
  // top to bottom into a picture of its own. That is the one copy, and it
  // must be made here: the bytes are valid only during this call.
  const QImage bottom_up(data, width, height, width * 3, QImage::Format_BGR888);
  pictures_->post(bottom_up.mirrored());
}

int player_callback::on_audio_frame(unsigned char* data, int size) {
  ++sound_buffers_;
  sound_->queue(data, size);
  return 0;
}

void player_callback::on_log(int, std::string format, ...) {
  if (!verbose_) return;
  va_list args;
  va_start(args, format);
  const std::string line = lrk::vprintf_text(format.c_str(), args);
  va_end(args);
  std::fprintf(stderr, "vidlark: %s\n", line.c_str());
}

void player_callback::on_status(int code) { last_status_ = code; }

void player_callback::clean() { sound_->discard(); }
