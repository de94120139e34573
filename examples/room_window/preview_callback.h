// The capture library's callback: turns each captured frame into a picture
// for the preview and counts what was captured. It runs on castbay's
// threads and touches no widget: pictures go out through latest_picture,
// counts through atomics that capture_session reads.
#pragma once

#include <QImage>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "capture_picture.h"
#include "castbay/live_av_capture.h"
#include "latest_picture.h"

struct capture_counts {
  int width = 0, height = 0, bits_per_pixel = 0;
  int channels = 0, sample_rate = 0;
  std::uint64_t frames = 0;
  std::uint64_t sound_buffers = 0;
  std::uint64_t refused_video = 0, refused_audio = 0;  // packets the server refused
};

class preview_callback final : public i_live_av_capture_callback {
 public:
  explicit preview_callback(latest_picture* pictures) : pictures_(pictures) {}

  void on_video_format(int width, int height, int bits_per_pixel) override;
  void on_audio_format(int channels, int sample_rate, int bits_per_sample) override;
  void on_video_frame(unsigned char* data, int size) override;
  void on_audio_frame(unsigned char* data, int size) override;
  void on_log(int level, std::string format, ...) override;
  void on_status(int code) override;
  void clean() override {}

  capture_counts counts() const;
  // Before each room: the packets the server refused are counted again.
  void start_room();

 private:
  latest_picture* const pictures_;

  std::mutex converter_mutex_;  // host thread sets the format, poll thread converts
  capture_picture converter_;

  std::atomic<int> width_{0}, height_{0}, bits_per_pixel_{0};
  std::atomic<int> channels_{0}, sample_rate_{0};
  std::atomic<std::uint64_t> frames_{0}, sound_buffers_{0};
  std::atomic<std::uint64_t> refused_video_{0}, refused_audio_{0};
};
