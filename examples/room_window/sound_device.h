// Where the watched room's sound goes. write() blocks while the device's
// buffer is full, so whoever writes runs at the device's pace; latency()
// says how much of what was written has not been heard yet.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

class i_sound_device {
 public:
  virtual ~i_sound_device() = default;
  // False when the device failed (a sound server that went away).
  virtual bool write(const unsigned char* data, std::size_t size) = 0;
  virtual std::chrono::microseconds latency() = 0;
};

// A playback stream of 16-bit PCM on `server`; null when it cannot be opened.
std::unique_ptr<i_sound_device> open_pulse_device(const std::string& server, int channels,
                                                  int sample_rate);

// No hardware: keeps a sound card's buffer of sound by the clock and plays
// it at the card's pace.
std::unique_ptr<i_sound_device> open_clock_device(int channels, int sample_rate);
