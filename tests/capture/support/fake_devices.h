// The scripted platform with a camera and a microphone of known formats,
// and the two devices built over it without a manager: what they tell the
// host is recorded, and what they would publish is counted.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "devices/audio_capture.h"
#include "devices/video_capture.h"
#include "host_events.h"
#include "platform/scripted/scripted_platform.h"
#include "publish/publish_target.h"
#include "recording_callback.h"

namespace capture_test {

inline const std::wstring camera_path = L"fake:camera/0";
inline const std::wstring second_camera_path = L"fake:camera/1";
inline const std::wstring microphone_path = L"fake:microphone/0";

// A scripted platform listing two fake cameras and a fake microphone.
std::shared_ptr<capture_platform::scripted::scripted_platform> make_fake_platform();

// A publish target that keeps the settings it was given and counts writes.
class counting_target : public i_publish_target {
 public:
  void set_video_param(int bit_rate, int src_width, int src_height, int src_pix_fmt, int fps,
                       int dst_width, int dst_height) override;
  void set_audio_param(int sample_rate, int sample_fmt, int channels, int bit_rate) override;
  int write_video(const sample_bytes_ptr& data, int size, std::int64_t capture_time) override;
  int write_audio(const sample_bytes_ptr& data, int size, std::int64_t capture_time,
                  int* leftover) override;

  // {bit_rate, width, height, pix_fmt, fps} of the last set_video_param.
  std::vector<int> video_param() const;
  // {sample_rate, sample_fmt, channels, bit_rate} of the last set_audio_param.
  std::vector<int> audio_param() const;
  int video_writes() const { return video_writes_; }
  int audio_writes() const { return audio_writes_; }

 private:
  mutable std::mutex lock_;
  std::vector<int> video_param_;
  std::vector<int> audio_param_;
  std::atomic<int> video_writes_{0};
  std::atomic<int> audio_writes_{0};
};

struct fake_devices {
  // `launch` makes the devices' threads.
  explicit fake_devices(
      std::shared_ptr<capture_platform::scripted::scripted_platform> on = make_fake_platform(),
      lrk::thread_launcher launch = lrk::system_threads());
  ~fake_devices();
  fake_devices(const fake_devices&) = delete;
  fake_devices& operator=(const fake_devices&) = delete;

  video_capture& camera() { return *camera_; }
  audio_capture& microphone() { return *microphone_; }
  // The running graph of the camera or the microphone.
  capture_platform::scripted::graph_probe running(capture_platform::device_category category);

  std::shared_ptr<capture_platform::scripted::scripted_platform> platform;
  recording_callback host;
  host_events events;
  counting_target target;

 private:
  std::unique_ptr<video_capture> camera_;
  std::unique_ptr<audio_capture> microphone_;
};

// Formats the fake camera lists: 320x240 and 640x480 YUY2, 640x480 RGB24.
std::vector<capture_platform::media_type> camera_formats();
// Formats the fake microphone lists: 2 ch 44100 Hz 16 bit first, then mono,
// 48 kHz and 8 bit.
std::vector<capture_platform::media_type> microphone_formats();

// The running graph of `category` on `platform`; throws when none runs.
capture_platform::scripted::graph_probe running_graph(
    capture_platform::scripted::scripted_platform& platform,
    capture_platform::device_category category);

// The formats (not texts) logged at level 0, from the first `from` on.
std::vector<std::string> state_formats(const recording_callback& host, std::size_t from = 0);

}  // namespace capture_test
