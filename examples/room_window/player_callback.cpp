#include "player_callback.h"

#include <QImage>

#include <cstdarg>
#include <cstdio>

#include "common/printf_text.h"

namespace {

// The player's live-edge lines (live_player.h, set_latency_target); each
// carries the backlog in ms as its one argument.
bool starts_with(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }
constexpr const char* catch_up_started = "live edge: catch-up started";
constexpr const char* catch_up_ended = "live edge: catch-up ended";
constexpr const char* jumped = "live edge: jumped";

}  // namespace

void player_callback::start_counting() {
  // Another address may bring other formats and another camera's clock.
  width_ = 0;
  height_ = 0;
  channels_ = 0;
  sample_rate_ = 0;
  delay_ = std::make_unique<capture_delay>();
  catch_ups_ = 0;
  jumps_ = 0;
  largest_backlog_ms_ = 0;
  catching_up_ = false;
  last_picture_at_ = clock::time_point{};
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
  if (const clock::time_point last = last_picture_at_; last != clock::time_point{}) c.last_picture_at = last;
  c.recent_delay = delay_->recent_summary(time_strip::clock_ms(), recent_delay_span_ms);
  c.catch_ups = catch_ups_;
  c.jumps = jumps_;
  c.catching_up = catching_up_;
  c.largest_backlog_ms = largest_backlog_ms_;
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
  const clock::time_point now = clock::now();
  // Read at once: the delay ends when the picture reaches the host.
  delay_->on_bottom_up_picture(data, width, height);
  last_picture_at_ = now;
  if (pictures_delivered_++ == 0)
    first_picture_ms_ = std::chrono::duration<double, std::milli>(now - play_start_.load()).count();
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
  va_list args;
  va_start(args, format);
  const bool started = starts_with(format, catch_up_started), ended = starts_with(format, catch_up_ended);
  const bool jump = starts_with(format, jumped);
  if (started || ended || jump) {
    va_list copy;
    va_copy(copy, args);
    const int backlog_ms = va_arg(copy, int);
    va_end(copy);
    if (started) ++catch_ups_;
    if (jump) ++jumps_;
    if (started || ended) catching_up_ = started;
    if (!ended) {
      int largest = largest_backlog_ms_;
      while (backlog_ms > largest && !largest_backlog_ms_.compare_exchange_weak(largest, backlog_ms)) {
      }
    }
  }
  if (verbose_) {
    const std::string line = lrk::vprintf_text(format.c_str(), args);
    std::fprintf(stderr, "vidlark: %s\n", line.c_str());
  }
  va_end(args);
}

void player_callback::on_status(int code) { last_status_ = code; }

void player_callback::clean() { sound_->discard(); }
