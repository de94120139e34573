// The host's registered callback and every notification the library sends
// it: log lines, status codes, the chosen formats and the raw frames. The
// devices, the publisher and the manager all reach the host through here,
// so none of them needs to know who owns the callback.
#pragma once

#include <shared_mutex>

#include "castbay/live_av_capture.h"

class host_events {
 public:
  host_events() = default;
  host_events(const host_events&) = delete;
  host_events& operator=(const host_events&) = delete;

  // Registers `callback` (null: notifications are dropped). Returns once no
  // call into the earlier object is in progress, so the host may delete that
  // object as soon as this returns. Never call from inside a callback.
  void set(i_live_av_capture_callback* callback);
  // free_cap_manager(): unregisters the callback and destroys it, after any
  // call in progress has returned.
  void destroy_registered();

  // Any thread. `format` is a printf format; arguments follow printf's
  // promotions (pass long long, const char*).
  template <typename... Args>
  void log(int level, const char* format, Args... args) const {
    std::shared_lock lock(lock_);
    if (callback_) callback_->on_log(level, format, args...);
  }
  void status(int code) const;
  void video_format(int width, int height, int bits_per_pixel) const;
  void audio_format(int channels, int sample_rate, int bits_per_sample) const;
  void video_frame(unsigned char* data, int size) const;
  void audio_frame(unsigned char* data, int size) const;

 private:
  // Shared for the length of each call into the host, exclusive to replace
  // the object: a replaced callback is never in use once set() returns.
  mutable std::shared_mutex lock_;
  i_live_av_capture_callback* callback_ = nullptr;  // guarded by lock_
};
