// The player's callback. Each picture is turned upright in one copy and
// handed to the window through latest_picture; the sound goes to the sound
// output, which acknowledges each buffer to the player once it has been
// heard. It runs on vidlark's threads and touches no widget.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "capture_delay.h"
#include "latest_picture.h"
#include "sound_output.h"
#include "vidlark/live_player.h"

struct watch_counts {
  using clock = std::chrono::steady_clock;

  int width = 0, height = 0;        // 0 until the player told the format
  int channels = 0, sample_rate = 0;
  std::uint64_t pictures = 0;       // delivered by the player
  std::uint64_t sound_buffers = 0;  // delivered by the player
  int last_status = -1;             // the latest on_status code; -1 none
  double first_picture_ms = -1;     // from play() to the first picture; -1 none yet
  std::optional<clock::time_point> last_picture_at;
  // Capture to delivery over the last few seconds, from the test camera's
  // time strip (examples/common/capture_delay.h).
  delay_summary recent_delay;
  // The live-edge mode's events, as the player logs them.
  int catch_ups = 0, jumps = 0;
  bool catching_up = false;  // a catch-up started and has not ended
  int largest_backlog_ms = 0;
};

class player_callback final : public i_live_player_callback {
 public:
  player_callback(latest_picture* pictures, sound_output* sound, bool verbose)
      : pictures_(pictures), sound_(sound), verbose_(verbose) {}

  // The span of watch_counts::recent_delay.
  static constexpr std::uint32_t recent_delay_span_ms = 3000;

  // Before each play() of an address: counts start again.
  void start_counting();
  watch_counts counts() const;

  void on_video_format(int width, int height, int bits_per_pixel) override;
  void on_audio_format(int channels, int sample_rate, int bits_per_sample) override;
  void on_video_frame(unsigned char* data, int size) override;
  int on_audio_frame(unsigned char* data, int size) override;
  void on_log(int level, std::string format, ...) override;
  void on_status(int code) override;
  void clean() override;

 private:
  using clock = std::chrono::steady_clock;

  latest_picture* const pictures_;
  sound_output* const sound_;
  const bool verbose_;

  std::atomic<int> width_{0}, height_{0}, channels_{0}, sample_rate_{0};
  std::atomic<std::uint64_t> pictures_delivered_{0}, sound_buffers_{0};
  std::atomic<int> last_status_{-1};
  std::atomic<clock::time_point> play_start_{};
  std::atomic<double> first_picture_ms_{-1};
  std::atomic<clock::time_point> last_picture_at_{};  // epoch: none yet
  // Replaced only between playbacks (start_counting), read by counts() on
  // the same thread; has its own lock for the play thread's pictures.
  std::unique_ptr<capture_delay> delay_ = std::make_unique<capture_delay>();
  std::atomic<int> catch_ups_{0}, jumps_{0}, largest_backlog_ms_{0};
  std::atomic<bool> catching_up_{false};
};
