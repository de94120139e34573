// The watcher's loop that plays a room again after its stream ended, over
// a fake clock and a player whose answers the test scripts (play()'s result,
// when the stream ends, when pictures come).
#include <gtest/gtest.h>

#include <deque>

#include "replay_loop.h"

namespace {

using namespace std::chrono_literals;
using clock_type = replay_loop::clock;
using event = replay_loop::event;

// A player whose play() results come from a queue the test fills, counting each play() and stop()
// so the tests can check how often the loop calls them.
class scripted_player : public i_live_player {
 public:
  void set_callback(i_live_player_callback*) override {}
  int play(const char*) override {
    ++plays;
    const int result = results.empty() ? vidlark_play_ok : results.front();
    if (!results.empty()) results.pop_front();
    // A failed play leaves the stream reported as ended and a successful one clears it, so the
    // loop sees a failed attempt through is_ended() as well as through the result.
    ended = result != vidlark_play_ok;
    playing = true;
    return result;
  }
  int stop() override {
    ++stops;
    playing = false;
    return 0;
  }
  int is_ended() override { return ended ? 1 : 0; }
  int audio_buffer_done(std::uint32_t) override { return 0; }
  void access_stats(player_stats*) override {}
  bool set_audio_muted(bool muted) override { return muted; }
  int set_latency_target(int) override { return 0; }
  int set_tls_trust(const char*, int) override { return 0; }

  std::deque<int> results;  // play()'s next results; ok once empty
  // Read by is_ended(); a test sets it directly to make a running stream end.
  bool ended = false;
  bool playing = false;
  int plays = 0;
  int stops = 0;
};

// Members are built in declaration order, so the player and the picture count exist before the
// loop that holds them; the 30s matches the give-up test's bound of an outage of at most 30 s plus
// one 100 ms step.
struct fixture {
  scripted_player player;
  std::uint64_t pictures = 0;
  replay_loop loop{player, "rtmp://127.0.0.1/live/room", [this] { return pictures; }, 30s};
  clock_type::time_point now{};

  // Moves the fake clock forward by `later` and polls once, so the steps within a test add up:
  // 400ms then 100ms polls at 500 ms after the start.
  event at(std::chrono::milliseconds later) {
    now += later;
    return loop.poll(now);
  }
};

TEST(replay_loop, a_playing_stream_is_left_alone) {
  fixture f;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(f.at(50ms), event::none);
  EXPECT_EQ(f.player.plays, 0);
  EXPECT_FALSE(f.loop.offline());
}

// Trace: the end is seen at 0 ms; the first attempt is at 500 ms and fails; the next is at 1000
// ms, 500 ms later; pictures at 1100 ms make an outage of 1100 ms that a later query time does not
// stretch.
TEST(replay_loop, an_ended_stream_is_played_again_after_half_a_second_until_pictures_flow) {
  fixture f;
  f.player.ended = true;
  EXPECT_EQ(f.at(0ms), event::ended);
  EXPECT_EQ(f.player.stops, 1) << "the ended playback is closed first";
  EXPECT_EQ(f.at(400ms), event::none);
  f.player.results = {vidlark_play_connect_failed};  // the server is still down
  EXPECT_EQ(f.at(100ms), event::attempt_failed);
  EXPECT_EQ(f.player.stops, 2) << "a failed play is stopped before the next";
  EXPECT_EQ(f.at(499ms), event::none);
  EXPECT_EQ(f.at(1ms), event::playing);
  EXPECT_EQ(f.at(50ms), event::none) << "no picture yet";
  f.pictures = 1;
  EXPECT_EQ(f.at(50ms), event::pictures_again);
  EXPECT_FALSE(f.loop.offline());
  EXPECT_EQ(f.loop.outage(f.now + 10s), 1100ms) << "from the end to the first picture";
  EXPECT_EQ(f.player.plays, 2);
}

// The stream ends at 0 ms, plays at 500 ms, ends again at 550 ms and plays at 1050 ms; pictures at
// 1100 ms still count from the first end, so the outage is 1100 ms.
TEST(replay_loop, a_stream_that_ends_again_before_its_first_picture_stays_one_outage) {
  fixture f;
  f.player.ended = true;
  f.at(0ms);
  EXPECT_EQ(f.at(500ms), event::playing);
  f.player.ended = true;  // nobody publishes the room yet
  EXPECT_EQ(f.at(50ms), event::attempt_failed);
  EXPECT_TRUE(f.loop.offline());
  EXPECT_EQ(f.at(500ms), event::playing);
  f.pictures = 5;
  EXPECT_EQ(f.at(50ms), event::pictures_again);
  EXPECT_EQ(f.loop.outage(f.now), 1100ms);
}

// Each step queues one failing play and moves 100 ms; the 2000-step cap (200 s) only stops the
// loop if gave_up never comes.
TEST(replay_loop, gives_up_at_its_limit_and_then_does_nothing) {
  fixture f;
  f.player.ended = true;
  f.at(0ms);
  int attempts = 0;
  event last = event::none;
  for (int i = 0; i < 2000 && last != event::gave_up; ++i) {
    f.player.results = {vidlark_play_connect_failed};
    last = f.at(100ms);
    if (last == event::attempt_failed) ++attempts;
  }
  EXPECT_EQ(last, event::gave_up);
  EXPECT_GT(attempts, 20) << "every half second for the first ten seconds";
  EXPECT_LE(f.loop.outage(f.now), 30s + 100ms);
  const int plays = f.player.plays;
  EXPECT_EQ(f.at(10s), event::none);
  EXPECT_EQ(f.player.plays, plays);
}

}  // namespace
