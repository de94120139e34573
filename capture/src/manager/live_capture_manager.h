// The capture manager behind i_live_av_capture: owns the camera, the
// microphone and the publisher, runs the sequences of hosting, previewing
// and unhosting, and, while running, the poll thread that drains both
// devices' queues into the publisher and the host.
#pragma once

// The devices and the publisher are built without the manager; they reach
// the host through host_events and the publisher through i_publish_target.
#ifdef CASTBAY_PART_LIBRARY
#error "a device or the publisher must not depend on the capture manager"
#endif

#include <atomic>
#include <cstdint>
#include <memory>
#include <chrono>
#include <string>
#include <thread>

#include "castbay/live_av_capture.h"
#include "common/thread_launch.h"
#include "host_events.h"
#include "platform/capture_platform.h"

class audio_capture;
class i_capture_device;
struct device_steps;
class rtmp_publisher;
class video_capture;

class live_capture_manager : public i_live_av_capture {
 public:
  // Highest set_video_quality level taken: 10 bits per pixel, far above any
  // useful rate, and low enough that no picture size overflows the bit rate.
  static constexpr float max_quality_level = 400.0f;
  // The poll thread's pause after each pass.
  static constexpr std::chrono::milliseconds poll_interval{5};

  // The machine's devices and the built-in ones.
  live_capture_manager();
  // `launch` makes the poll thread and the devices' threads.
  explicit live_capture_manager(std::shared_ptr<capture_platform::i_capture_platform> platform,
                                lrk::thread_launcher launch = lrk::system_threads());
  // Stops nothing: a running manager is stopped with unhost_room first.
  ~live_capture_manager() override;
  live_capture_manager(const live_capture_manager&) = delete;
  live_capture_manager& operator=(const live_capture_manager&) = delete;

  // i_live_av_capture, all on the host's thread.
  int list_devices(int audio, capture_device_list* devices) override;
  void set_device_names(std::wstring video_device, std::wstring audio_device) override;
  void set_video_quality(float level) override;
  void set_callback(i_live_av_capture_callback* callback) override { host_.set(callback); }
  void set_video_param(int width, int height, int fps) override;
  void set_audio_param(int sample_rate, int bits_per_sample, int channels, int bit_rate) override;
  int host_room(const char* url) override;
  void unhost_room() override;
  void preview() override;
  void stop_preview() override { unhost_room(); }
  void enable_audio(bool enabled) override { audio_enabled_ = enabled; }
  void access_stats(capture_stats* stats) override;
  int set_low_latency(bool enabled) override;
  int set_reconnect(int max_seconds) override;
  int set_tls_trust(const char* ca_file, int verify) override;
  int set_adaptive_bitrate(int enabled) override;
  int read_link_stats(castbay_link_stats* stats) override;

  // free_cap_manager: destroys the registered callback and forgets it.
  void destroy_callback() { host_.destroy_registered(); }

  bool idle() const { return idle_; }

 private:
  // The poll thread's body.
  void poll_capture_data();
  // The devices' failures reported since the last pass, as messages.
  void report_device_failures();
  // Stops the poll thread, the devices and the publisher, with messages.
  void tear_down();
  // The steps of host_room and preview for one device, with their
  // messages; room_result codes.
  int open_device(i_capture_device& device, const std::wstring& name, const device_steps& steps);
  int start_device(i_capture_device& device, const device_steps& steps);
  // Whether the device chose a format the library takes, saying so when not.
  bool video_format_usable() const;
  bool audio_format_usable() const;
  // Marks which streams the publisher creates from what the devices really
  // deliver; false when an enabled kind cannot be published.
  bool mark_streams();
  // False (the manager still idle) when no thread can be made.
  bool start_poll_thread();

  template <typename... Args>
  void log(const char* format, Args... args) const {
    host_.log(0, format, args...);
  }

  // The system services the devices are found and run with.
  const std::shared_ptr<capture_platform::i_capture_platform> platform_;
  const lrk::thread_launcher launch_;
  // Any thread. Declared before the parts, which keep references to them.
  host_events host_;
  std::atomic<bool> video_enabled_{false};
  // Whether sound is published; the publisher reads it on the poll thread.
  std::atomic<bool> audio_enabled_{false};
  // Set at construction; the poll thread uses them while running.
  std::unique_ptr<rtmp_publisher> publisher_;
  std::unique_ptr<audio_capture> acp_;
  std::unique_ptr<video_capture> vcp_;
  // Host's thread.
  float quality_ = 0.8f;
  // Host's thread: the poll thread while running.
  std::thread poll_thread_;
  // Any thread: false from the start of the poll thread until unhost_room.
  std::atomic<bool> idle_{true};
  // Host's thread.
  std::string url_;
  std::wstring video_device_name_;
  std::wstring audio_device_name_;
};
