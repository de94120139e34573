// A host application's side of the player: receives pictures and sound,
// plays the sound at a sound card's pace (acknowledging each buffer when it
// would have been played, on a schedule that keeps exact time), keeps the
// latest picture and counts everything.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture_delay.h"
#include "clock_sound_card.h"
#include "vidlark/live_player.h"

struct watch_figures {
  uint64_t pictures = 0;
  uint64_t picture_bytes = 0;
  uint64_t sound_buffers = 0;
  uint64_t sound_bytes = 0;
  int width = 0, height = 0;
  int channels = 0, sample_rate = 0;
  std::map<int, int> status_counts;
  double first_picture_ms = -1;  // since play() was called
  // Live-edge mode's log lines: catch-ups begun, jumps, the largest backlog told (ms).
  int catch_ups = 0, jumps = 0;
  int largest_backlog_ms = 0;
  // Times the pictures took their own clock because the room's sound stopped.
  int own_clock_switches = 0;
};

class room_watcher final : public i_live_player_callback {
 public:
  // keep_latest: keep a copy of the latest picture for a snapshot (a copy
  // of every picture, which a host without snapshots does not make).
  explicit room_watcher(bool verbose, bool keep_latest = true);
  ~room_watcher() override;

  // Must be called before play(); sound acknowledgements go to `player`.
  void attach(i_live_player* player);
  void mark_play_start();

  void on_video_format(int width, int height, int bits_per_pixel) override;
  void on_audio_format(int channels, int sample_rate, int bits_per_sample) override;
  void on_video_frame(unsigned char* data, int size) override;
  int on_audio_frame(unsigned char* data, int size) override;
  void on_log(int level, std::string format, ...) override;
  void on_status(int code) override;
  void clean() override;

  watch_figures figures() const;
  // Capture-to-delivery delay, where the pictures carry their capture time.
  const capture_delay& delay() const { return delay_; }
  // Copies the latest picture (bottom-up BGR24); false when none arrived yet.
  bool latest_picture(std::vector<unsigned char>& bytes, int& width, int& height) const;

 private:
  const bool verbose_;
  i_live_player* player_ = nullptr;
  std::chrono::steady_clock::time_point play_start_;

  capture_delay delay_;  // has its own lock
  // Plays the sound (its own lock); created by attach(), before any sound.
  std::unique_ptr<clock_sound_card> sound_card_;

  mutable std::mutex mutex_;  // guards everything below
  watch_figures figures_;
  const bool keep_latest_;
  std::vector<unsigned char> latest_;
  int latest_width_ = 0, latest_height_ = 0;
};
