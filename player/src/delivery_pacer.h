// One pass of the play thread over the data cache: sound as fast as the host
// acknowledges it, pictures in step with the delivered sound or, without
// sound (or muted), by their own timestamps. A room's sound can stop while
// its pictures go on (a muted microphone, a sound track that ends): then the
// pictures take their own clock from where the delivery stood, and follow
// the sound again when it comes back. In live-edge mode the pass also keeps
// the backlog near the target: a catch-up plays the sound faster (pictures
// follow it), a long backlog jumps to the live edge.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "frame_cache.h"
#include "frame_clock.h"
#include "live_edge.h"
#include "picture_clock.h"
#include "sound_stretcher.h"

// Where delivered frames go (the host, in the player).
class delivery_sink {
 public:
  virtual void deliver_sound(const AVFrame& frame) = 0;
  virtual void deliver_picture(const AVFrame& frame) = 0;
  // A live-edge event for the host's log: `text` holds one %d, the backlog in ms.
  virtual void report(const char* /*text*/, int /*backlog_ms*/) {}

 protected:
  ~delivery_sink() = default;
};

struct pass_conditions {
  bool has_audio = false;  // an audio stream with an open decoder exists
  bool muted = false;
  frame_clock::time_point now{};
  live_edge_limits limits{};  // off: the pacing above alone
  // The newest sound and picture read (ms on the playback's time line);
  // none before the first. Each stream's backlog counts from its own: the
  // muxer's interleaving puts one ahead of the other by a frame or more.
  std::optional<int64_t> newest_sound{};
  std::optional<int64_t> newest_picture{};
  // The stream's usual step between pictures (ms); 0 while unknown.
  int64_t picture_interval_ms = 0;

  // Sound is there to pace the delivery (pictures follow it), or the
  // pictures' clock does.
  bool sound_paced() const { return has_audio && !muted; }
};

class delivery_pacer {
 public:
  // Sound buffers the host may hold unacknowledged.
  static constexpr int32_t max_outstanding_sound = 10;
  // While muted, the oldest sound frames are dropped down to this many.
  static constexpr std::size_t muted_sound_backlog = 50;
  // A picture is due once the delivered sound is this far past it.
  static constexpr int64_t sound_lead_ms = 50;
  // In live-edge mode a picture this long past its due time, with the next
  // one due as well, is dropped rather than shown late. Shorter lateness is
  // the jitter of a live flow, which one picture per pass works off.
  static constexpr int64_t late_picture_ms = 100;

  // The log lines of live-edge mode, each with the backlog in ms.
  static constexpr const char* catch_up_started = "live edge: catch-up started, backlog %d ms";
  static constexpr const char* catch_up_ended = "live edge: catch-up ended, backlog %d ms";
  static constexpr const char* jumped = "live edge: jumped to the live edge, backlog %d ms";
  // The switches of the pictures' clock, with how far the pictures read
  // ran past the sound read, and how far the pictures stood from the sound.
  static constexpr const char* pictures_on_own_clock = "pictures on their own clock: no sound for %d ms";
  static constexpr const char* pictures_follow_sound = "pictures follow the sound again, %d ms from it";

  // Runs one pass; the caller holds the cache lock. `outstanding` counts the
  // sound buffers delivered and not yet acknowledged. At most one picture
  // leaves per pass; in live-edge mode older pictures the sound has passed
  // are dropped on the way.
  void run_pass(frame_cache& cache, const pass_conditions& conditions,
                std::atomic<int32_t>& outstanding, delivery_sink& sink);

  int64_t last_sound_pts() const { return last_sound_pts_; }
  bool catching_up() const { return catching_up_; }
  // The stream time between what was last handed over (sound; pictures
  // without sound, muted or while the sound is missing) and the newest
  // frame of that stream read.
  int64_t backlog_ms(const frame_cache& cache, const pass_conditions& conditions) const;
  // The part of it still in the cache: during a catch-up, what the filter
  // took is on its way out.
  int64_t waiting_ms(const frame_cache& cache, const pass_conditions& conditions) const;

 private:
  // What the pictures follow while sound is there to pace them.
  enum class picture_pacing {
    by_sound,
    own_clock,   // no sound came for a while
    rejoining,   // sound is back: the clock is steered toward it
  };

  // The sound, not the pictures, is what the delivery is timed and measured by.
  bool paced_by_sound(const pass_conditions& conditions) const {
    return conditions.sound_paced() && pictures_ != picture_pacing::own_clock;
  }
  const std::optional<int64_t>& newest_pacing(const pass_conditions& conditions) const {
    return paced_by_sound(conditions) ? conditions.newest_sound : conditions.newest_picture;
  }
  void watch_sound(const frame_cache& cache, const pass_conditions& conditions, delivery_sink& sink);
  int64_t where_pictures_stand(const frame_cache& cache, const pass_conditions& conditions) const;
  void live_edge_step(frame_cache& cache, const pass_conditions& conditions, delivery_sink& sink);
  void sound_step(frame_cache& cache, bool muted, std::atomic<int32_t>& outstanding,
                  delivery_sink& sink);
  void deliver_sound(const AVFrame& frame, std::atomic<int32_t>& outstanding, delivery_sink& sink);
  void picture_step(frame_cache& cache, const pass_conditions& conditions, delivery_sink& sink);
  bool picture_due(const AVFrame& picture, const pass_conditions& conditions);

  frame_clock clock_;
  int64_t last_sound_pts_ = 0;
  // Whether the sound or a picture was handed over since the start or the
  // last jump, so that the backlog counts from there.
  bool sound_handed_over_ = false;
  bool picture_handed_over_ = false;
  int64_t last_picture_pts_ = 0;

  picture_pacing pictures_ = picture_pacing::by_sound;
  picture_clock stand_in_;  // while the sound is missing
  std::optional<int64_t> sound_seen_;         // the newest sound read at the last pass
  std::optional<int64_t> pictures_at_sound_;  // the newest picture read when that moved
  std::optional<int64_t> pictures_at_return_; // ... when it began to come again while missing
  bool sound_since_missing_ = false;  // sound handed over since it went missing

  bool catching_up_ = false;
  double tempo_ = 1.0;  // the stream's pace against the host's while catching up
  burst_watch burst_;
  sound_stretcher stretcher_;
};
