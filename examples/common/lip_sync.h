// Whether a room's pictures keep step with its sound, at the watcher: reads
// the capture time of each picture from castbay's test camera strip and
// that of the sound from the test microphone's tone marks (see
// time_strip/tone_marks.h), and keeps, for every picture, how far its
// capture time lies from that of the sound delivered with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "time_strip/time_strip.h"

// Finds the tone marks in delivered 16-bit PCM: where the tone's phase
// turns by half a cycle, and which moment of the capture clock's second
// each turn stands for.
class tone_mark_reader {
 public:
  struct mark {
    double frame = 0;   // where the turn lies, in frames from the first one read
    int ms_in_second = 0;  // 0, 100, 500 or 550
  };

  tone_mark_reader(int sample_rate, int channels, double tone_hz = 1000.0);

  // The next delivered sound, interleaved.
  void on_sound(const std::int16_t* interleaved, std::size_t frames);
  std::uint64_t frames() const { return frames_; }
  const std::vector<mark>& marks() const { return marks_; }
  // The capture time (the strip's clock, ms) of the sound at `frame`, from
  // the nearest mark, taking the second that lies nearest `near_ms` (a time
  // within half a second of it); nothing without a mark within 600 ms.
  std::optional<double> capture_ms_at(double frame, std::uint32_t near_ms) const;

 private:
  struct window {
    double i = 0, q = 0;
    double centre = 0;  // frame
  };
  void end_hop();
  void found_turn(double frame);

  const int rate_;
  const int channels_;
  const double step_;  // the reference's phase step per frame (radians)
  const int hop_;      // frames per hop
  static constexpr int hops_per_window = 4;
  std::uint64_t frames_ = 0;
  double hop_i_ = 0, hop_q_ = 0;
  int in_hop_ = 0;
  std::deque<std::pair<double, double>> hops_;  // the last hops' sums
  std::deque<window> windows_;                  // recent windows, oldest first
  double level_ = 0;                            // running window amplitude
  double quiet_until_ = -1;                     // no new turn before this frame
  std::vector<double> turns_;                   // unpaired and paired turns
  std::size_t paired_ = 0;                      // turns_ before this are classified
  std::vector<mark> marks_;
};

struct lip_sync_summary {
  std::uint64_t pictures = 0;  // pictures looked at
  std::uint64_t read = 0;      // pictures with both capture times read
  double median_ms = 0, p5_ms = 0, p95_ms = 0;
};

// A watcher's view: the player's sound and pictures as they are delivered
// (one thread or several: every call locks).
class lip_sync {
 public:
  void on_audio_format(int channels, int sample_rate);
  void on_sound(const unsigned char* data, int size);
  // A picture as the player delivers it: packed BGR24, bottom row first.
  void on_bottom_up_picture(const unsigned char* bytes, int width, int height);

  // For every picture read: its capture time minus that of the sound
  // delivered with it, in ms; positive when the picture was captured later
  // than its sound. The sound delivered with a picture is where the first
  // sound buffer handed over since the picture before it began (a player
  // that fell behind hands over several at once, then the picture that was
  // due with the first), or the last one's start when none came since.
  std::vector<double> offsets_ms() const;
  lip_sync_summary summary() const;
  // One line: "pictures N ms from their sound (median; 5th and 95th
  // percentile ...)", or why there is no figure.
  static std::string describe(const lip_sync_summary& summary);

 private:
  struct picture {
    std::uint32_t captured_ms;
    std::uint64_t sound_frame;  // where the sound delivered with it began
  };
  mutable std::mutex mutex_;  // guards everything below
  std::optional<tone_mark_reader> reader_;
  int channels_ = 0;
  std::vector<std::int16_t> samples_;
  time_strip::freshness freshness_;
  std::uint64_t last_buffer_start_ = 0;
  std::optional<std::uint64_t> first_since_picture_;
  bool sound_seen_ = false;
  std::uint64_t pictures_seen_ = 0;
  std::vector<picture> pictures_;
};
