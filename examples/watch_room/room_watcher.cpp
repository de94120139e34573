/*
 * Collects a watcher's figures from the player's callbacks under one mutex, and hands copies back
 * through figures(). attach() gives it the player and a clock_sound_card that acknowledges each
 * sound buffer through audio_buffer_done. mark_play_start() has to come before the player starts
 * for first_picture_ms to measure the time to the first picture.
 */
#include "room_watcher.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "common/printf_text.h"

room_watcher::room_watcher(bool verbose, bool keep_latest) : verbose_(verbose), keep_latest_(keep_latest) {}

room_watcher::~room_watcher() = default;

void room_watcher::attach(i_live_player* player) {
  player_ = player;
  sound_card_ = std::make_unique<clock_sound_card>([player] { player->audio_buffer_done(0); });
}

void room_watcher::mark_play_start() { play_start_ = std::chrono::steady_clock::now(); }

void room_watcher::on_video_format(int width, int height, int) {
  std::lock_guard<std::mutex> lock(mutex_);
  figures_.width = width;
  figures_.height = height;
  if (verbose_) std::fprintf(stderr, "video format: %dx%d\n", width, height);
}

void room_watcher::on_audio_format(int channels, int sample_rate, int) {
  std::lock_guard<std::mutex> lock(mutex_);
  figures_.channels = channels;
  figures_.sample_rate = sample_rate;
  if (verbose_) std::fprintf(stderr, "audio format: %d channels, %d Hz\n", channels, sample_rate);
}

void room_watcher::on_video_frame(unsigned char* data, int size) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Read at once: the delay ends when the picture reaches the host.
  if (size == figures_.width * figures_.height * 3)
    delay_.on_bottom_up_picture(data, figures_.width, figures_.height);
  if (figures_.pictures == 0)
    figures_.first_picture_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - play_start_).count();
  ++figures_.pictures;
  figures_.picture_bytes += size;
  // Kept only on request, since it costs a copy of every picture.
  if (!keep_latest_) return;
  latest_.assign(data, data + size);
  latest_width_ = figures_.width;
  latest_height_ = figures_.height;
}

int room_watcher::on_audio_frame(unsigned char*, int size) {
  int frames, rate;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++figures_.sound_buffers;
    figures_.sound_bytes += size;
    // Before any format a buffer lasts nothing: it is handed back at once.
    const int frame_bytes = figures_.channels * 2;
    // 16-bit samples: a stereo frame takes 4 bytes, so a 4096-byte buffer is 1024 frames.
    frames = frame_bytes > 0 ? size / frame_bytes : 0;
    rate = figures_.sample_rate;
  }
  // Played after the lock is released, so the sound card's acknowledgement is not run under
  // mutex_; before attach() nothing is played.
  if (sound_card_) sound_card_->play(frames, rate);
  return 1;
}

void room_watcher::on_log(int, std::string format, ...) {
  va_list args;
  va_start(args, format);
  // The player's live-edge lines carry the backlog as their argument.
  const bool catch_up = format.rfind("live edge: catch-up started", 0) == 0;
  const bool jump = format.rfind("live edge: jumped", 0) == 0;
  // Each rfind from position 0 only tests whether format starts with the text.
  if (format.rfind("pictures on their own clock", 0) == 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++figures_.own_clock_switches;
  }
  if (catch_up || jump) {
    va_list copy;
    // The argument is read from a copy so that args still starts at the first argument for the
    // verbose line below.
    va_copy(copy, args);
    const int backlog = va_arg(copy, int);
    va_end(copy);
    std::lock_guard<std::mutex> lock(mutex_);
    (catch_up ? figures_.catch_ups : figures_.jumps) += 1;
    figures_.largest_backlog_ms = std::max(figures_.largest_backlog_ms, backlog);
  }
  if (verbose_) {
    const std::string line = lrk::vprintf_text(format.c_str(), args);
    std::fprintf(stderr, "vidlark: %s\n", line.c_str());
  }
  va_end(args);
}

void room_watcher::on_status(int code) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted per status code; a code not seen before starts at one.
  ++figures_.status_counts[code];
  if (verbose_) std::fprintf(stderr, "status %d\n", code);
}

void room_watcher::clean() {
  if (sound_card_) sound_card_->clear();
}

watch_figures room_watcher::figures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return figures_;
}

// Copies under the lock; false while no picture was kept, which is every time when keep_latest was
// off.
bool room_watcher::latest_picture(std::vector<unsigned char>& bytes, int& width, int& height) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (latest_.empty()) return false;
  bytes = latest_;
  width = latest_width_;
  height = latest_height_;
  return true;
}
