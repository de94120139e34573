/*
 * Drives the player through watching, waiting, awaiting-pictures and given-up states, one step per
 * poll(): an ended stream starts an outage, each wait comes from lrk::retry_schedule given the
 * outage so far, and the outage ends once the host's picture count passes its value at play().
 */
#include "replay_loop.h"

#include <optional>

#include "common/retry_schedule.h"

using std::chrono::milliseconds;

replay_loop::replay_loop(i_live_player& player, std::string url,
                         std::function<std::uint64_t()> pictures, std::chrono::seconds limit)
    : player_(player), url_(std::move(url)), pictures_(std::move(pictures)), limit_(limit) {}

replay_loop::event replay_loop::schedule(clock::time_point now) {
  // A fresh jitter draw in [0, 1) for each wait; the fixed seed repeats the same draws on every
  // run.
  std::uniform_real_distribution<double> draw(0.0, 1.0);
  const std::optional<milliseconds> wait =
      lrk::retry_schedule::next_wait(outage(now), last_wait_, limit_, draw(jitter_));
  // Without a wait the loop stays given_up, and every later poll returns none.
  if (!wait) {
    state_ = state::given_up;
    return event::gave_up;
  }
  last_wait_ = *wait;
  next_try_ = now + *wait;
  state_ = state::waiting;
  return event::none;
}

replay_loop::event replay_loop::poll(clock::time_point now) {
  switch (state_) {
    case state::watching:
      if (!player_.is_ended()) return event::none;
      began_ = now;
      // Each outage starts its waits from no previous one.
      last_wait_ = milliseconds{0};
      // The ended playback is closed before the next play().
      player_.stop();
      if (schedule(now) == event::gave_up) return event::gave_up;
      return event::ended;
    case state::waiting:
      if (now < next_try_) return event::none;
      pictures_at_play_ = pictures_();
      if (player_.play(url_.c_str()) == vidlark_play_ok) {
        state_ = state::awaiting_pictures;
        return event::playing;
      }
      player_.stop();
      return schedule(now) == event::gave_up ? event::gave_up : event::attempt_failed;
    case state::awaiting_pictures:
      // Only a picture counted after play() ends the outage; ended_ then fixes outage() at its
      // final length.
      if (pictures_() > pictures_at_play_) {
        state_ = state::watching;
        ended_ = now;
        return event::pictures_again;
      }
      // A stream that ended again before its first picture is one outage.
      if (player_.is_ended()) {
        player_.stop();
        return schedule(now) == event::gave_up ? event::gave_up : event::attempt_failed;
      }
      return event::none;
    case state::given_up:
      return event::none;
  }
  return event::none;
}

std::chrono::milliseconds replay_loop::outage(clock::time_point now) const {
  const clock::time_point end = state_ == state::watching ? ended_ : now;
  return std::chrono::duration_cast<milliseconds>(end - began_);
}
