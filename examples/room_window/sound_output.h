// Plays the watched room's sound and tells the player when each buffer has
// been heard: through the desktop's sound server when there is one, else at
// a sound card's pace by the clock (sound_device.h). A thread of its own
// writes to the device; the player's callbacks only queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sound_device.h"

class sound_output {
 public:
  // `played` runs once per buffer after it has been heard, on the output's
  // own thread, while no call of this class can run.
  explicit sound_output(std::function<void()> played);
  // Stops the thread; nothing more is acknowledged.
  ~sound_output();
  sound_output(const sound_output&) = delete;
  sound_output& operator=(const sound_output&) = delete;

  // The player's threads: 16-bit PCM of this format follows.
  void set_format(int channels, int sample_rate);
  // The player's threads: copies one buffer to be played.
  void queue(const unsigned char* data, int size);
  // Drops what is queued or still playing, without acknowledging it: a
  // stopped playback starts again with nothing outstanding.
  void discard();

  // What the sound goes through, for the window's figures.
  std::string device_name() const;
  std::uint64_t buffers_played() const;

 private:
  using buffer = std::vector<unsigned char>;
  void run();
  // Output thread; lock held on entry and exit, released while the device works.
  void open_device(std::unique_lock<std::mutex>& lock);
  void play(std::unique_lock<std::mutex>& lock, buffer bytes);
  void acknowledge_heard(std::unique_lock<std::mutex>& lock);

  const std::function<void()> played_;

  mutable std::mutex mutex_;  // guards everything below but device_
  std::condition_variable wake_;
  bool quit_ = false;
  int channels_ = 0, sample_rate_ = 0;
  bool reopen_ = false;              // format changed or discarded: a new device
  std::uint64_t generation_ = 0;     // raised by discard(); older buffers are forgotten
  std::deque<buffer> queued_;        // bounded by the player: at most 10 unacknowledged
  std::deque<std::chrono::microseconds> playing_;  // end of each written buffer, in stream time
  std::chrono::microseconds written_{0};           // stream time written to the device
  struct write_time {
    std::chrono::steady_clock::time_point at;
    std::chrono::microseconds latency{0};  // what the device held right after it
  } last_write_;
  std::string device_name_ = "none yet";
  std::uint64_t buffers_played_ = 0;

  std::unique_ptr<i_sound_device> device_;  // output thread only
  std::thread thread_;
};
