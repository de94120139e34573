// A watcher that comes back by itself: when a room's stream ends (the
// player's is_ended()), it plays the address again on the host's thread,
// every 500 ms for the first 10 s and then waiting longer each time, like
// the publisher reaching its server (lrk::retry_schedule), and says when
// pictures flow again. Copy it into a host: it needs only the player's
// public interface and a count of the pictures the host received.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "vidlark/live_player.h"

class replay_loop {
 public:
  using clock = std::chrono::steady_clock;

  enum class event {
    none,
    ended,          // the stream ended; an outage began
    attempt_failed, // play() failed; another attempt is scheduled
    playing,        // play() succeeded; waiting for pictures
    pictures_again, // pictures arrive again: the outage is over
    gave_up,        // no stream within the limit
  };

  // `pictures` counts the pictures the host has received so far.
  replay_loop(i_live_player& player, std::string url, std::function<std::uint64_t()> pictures,
              std::chrono::seconds limit = std::chrono::seconds(300));

  // Host's thread, regularly (every few tens of ms): moves the loop on.
  event poll(clock::time_point now);
  // The current or the last outage's length.
  std::chrono::milliseconds outage(clock::time_point now) const;
  bool offline() const { return state_ != state::watching; }

 private:
  enum class state { watching, waiting, awaiting_pictures, given_up };

  event schedule(clock::time_point now);

  i_live_player& player_;
  const std::string url_;
  const std::function<std::uint64_t()> pictures_;
  const std::chrono::milliseconds limit_;
  std::minstd_rand jitter_{2024};
  state state_ = state::watching;
  clock::time_point began_{};
  clock::time_point ended_{};  // when the last outage ended
  clock::time_point next_try_{};
  std::chrono::milliseconds last_wait_{0};
  std::uint64_t pictures_at_play_ = 0;
};
