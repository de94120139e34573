// The video encoder's bit rate following what the link takes: down to the
// link's measured throughput (less the sound's rate, with headroom) when
// the send queue grows past a trigger, back up in steps of 15 % of the
// host's rate once it has stayed short. Each step is held for a while, so
// a link that alternates fast and slow does not make the rate saw.
#pragma once

#include <chrono>
#include <cstdint>

class link_rate {
 public:
  using clock = std::chrono::steady_clock;

  // A queue longer than this lowers the rate (ms).
  static constexpr int trigger_ms = 200;
  static constexpr int low_latency_trigger_ms = 100;
  // The lowest rate set: a tenth of the host's, and never below this.
  static constexpr int min_floor = 16000;
  // How long a step down holds before the next, and how long the queue
  // stays short before each step up: from the floor, the host's rate is
  // back within some 14 s of the link's return.
  static constexpr std::chrono::seconds hold_down{2};
  static constexpr std::chrono::seconds hold_up{2};
  static constexpr double step_up = 0.15;  // of the host's rate
  // The share of the link's throughput the pictures may take.
  static constexpr double headroom = 0.8;

  // `host_rate` and `audio_rate` in bit/s; `trigger` in ms.
  link_rate(int host_rate, int audio_rate, int trigger);

  // Once a pass: the rate the encoder should have now, given the queue's
  // span and the throughput measured (0: none yet).
  int next(clock::time_point now, std::int64_t span_ms, std::int64_t throughput);

  int current() const { return current_; }
  int host_rate() const { return host_rate_; }
  int floor() const { return floor_; }
  int trigger() const { return trigger_; }

 private:
  const int host_rate_;
  const int audio_rate_;
  const int trigger_;
  const int floor_;
  int current_;
  clock::time_point last_change_{};
  bool changed_ = false;
  bool short_ = true;
  clock::time_point short_since_{};
};
