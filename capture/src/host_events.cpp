/*
 * Forwards each notification to the host's callback under a shared lock, so threads notify side by
 * side, while set and destroy_registered take the lock exclusively and wait out every call in
 * progress.
 */
#include "host_events.h"

#include <mutex>

void host_events::set(i_live_av_capture_callback* callback) {
  std::unique_lock lock(lock_);
  callback_ = callback;
}

void host_events::destroy_registered() {
  i_live_av_capture_callback* old = nullptr;
  {
    std::unique_lock lock(lock_);
    old = callback_;
    callback_ = nullptr;
  }
  // Deleted after the lock is released: callback_ is already null, so no new notification can
  // reach the old object.
  delete old;
}

void host_events::status(int code) const {
  std::shared_lock lock(lock_);
  if (callback_) callback_->on_status(code);
}

void host_events::video_format(int width, int height, int bits_per_pixel) const {
  std::shared_lock lock(lock_);
  if (callback_) callback_->on_video_format(width, height, bits_per_pixel);
}

void host_events::audio_format(int channels, int sample_rate, int bits_per_sample) const {
  std::shared_lock lock(lock_);
  if (callback_) callback_->on_audio_format(channels, sample_rate, bits_per_sample);
}

void host_events::video_frame(unsigned char* data, int size) const {
  std::shared_lock lock(lock_);
  if (callback_) callback_->on_video_frame(data, size);
}

void host_events::audio_frame(unsigned char* data, int size) const {
  std::shared_lock lock(lock_);
  if (callback_) callback_->on_audio_frame(data, size);
}
