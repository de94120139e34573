// Live-edge mode (set_latency_target) against real streams whose pictures
// carry their number and whose tone marks each second, watched by a host
// whose sound card plays in real time: stalls held by the test relay, a room
// without sound, a publisher that restarts, a target set during a playback,
// and a 60 fps stream in both modes. Everything is judged from what the host
// received and the player's log lines, never from how long things took.
#include <climits>
#include <cmath>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "clock_sound_card.h"
#include "player_fixture.h"
#include "stream_marks.h"
#include "tcp_relay.h"

namespace lrk::test {
namespace {

constexpr int target_ms = 300;
constexpr int hysteresis_ms = 100;  // max(100, target / 5)
constexpr double picture_ms = 40;   // the numbered streams run at 25 fps unless said otherwise

const std::string catch_up_started = "live edge: catch-up started";
const std::string catch_up_ended = "live edge: catch-up ended";
const std::string jumped = "live edge: jumped to the live edge";

// A picture as the host received it: its number and the sound frame at
// which the last sound buffer before it began.
struct received_picture {
  int number;
  uint64_t sound_start;
  int jumps_before;  // jump lines logged before it arrived
};

class live_edge_fixture : public player_fixture {
 protected:
  ~live_edge_fixture() override {
    // The host's hooks use the relay and the card: no call may come after.
    player->stop();
  }

  // A host with a real-time sound card that keeps each picture's number.
  void register_live_host(std::function<void(const received_picture&)> first_picture = {}) {
    host_options options;
    options.max_samples = 44100 * 2 * 60;
    i_live_player* const played_by = player;
    auto card = std::make_shared<clock_sound_card>([played_by] { played_by->audio_buffer_done(0); });
    options.on_sound = [card](int frames, int rate) { card->play(frames, rate); };
    options.on_picture = [this, first_picture](host_record& r, const unsigned char* data) {
      int jumps = 0;
      for (const std::string& f : r.log_formats) jumps += f.rfind(jumped, 0) == 0;
      received.push_back({picture_number(data, r.width, r.height), r.last_sound_start, jumps});
      if (received.size() == 1 && first_picture) first_picture(received.front());
    };
    register_host(options);
  }

  std::vector<received_picture> pictures() const { return record->read([&] { return received; }); }

  // A numbered room with sound played through the relay at the target,
  // until `seconds` of sound and 50 pictures came.
  void play_room_through_relay(int target, int seconds) {
    register_live_host();
    ASSERT_EQ(player->set_latency_target(target), 0);
    feed("room", streams::numbered_bars_with_marked_tone());
    ASSERT_EQ(player->play(relay.rtmp_url("room").c_str()), 0);
    ASSERT_TRUE(wait_for([&] { return record->sound_frames > seconds * 44100u && record->pictures > 50; }));
  }

  // Holds the connection both ways for `how_long` (the read's time-out is 7 s).
  void stall(std::chrono::milliseconds how_long) {
    relay.pause();
    std::this_thread::sleep_for(how_long);
    relay.resume();
  }

  // The int argument of the first log line starting with `prefix` among the
  // events from `from` on; INT_MIN if none.
  int log_arg(const std::string& prefix, int from_event) const {
    return record->read([&] {
      int line = 0;
      for (size_t i = 0; i < record->events.size(); ++i) {
        if (record->events[i].rfind("log ", 0) != 0) continue;
        if (static_cast<int>(i) >= from_event && record->events[i].rfind("log " + prefix, 0) == 0)
          return record->log_args[line];
        ++line;
      }
      return INT_MIN;
    });
  }


  bool wait_for_log(const std::string& prefix, int from_event, std::chrono::milliseconds timeout) {
    return wait_for(
        [&] {
          for (size_t i = from_event; i < record->events.size(); ++i)
            if (record->events[i].rfind("log " + prefix, 0) == 0) return true;
          return false;
        },
        timeout);
  }

  uint64_t sound_frames() const { return record->read([&] { return record->sound_frames; }); }

  tcp_relay relay{server.port()};
  std::vector<received_picture> received;  // guarded by record->mutex
};

// Every picture read clean (upright: the strip is at the bottom) and came
// in order.
void expect_upright_and_in_order(const std::vector<received_picture>& got) {
  int unreadable = 0, out_of_order = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    unreadable += got[i].number < 0;
    if (i > 0 && got[i].number <= got[i - 1].number) ++out_of_order;
  }
  EXPECT_EQ(unreadable, 0) << "of " << got.size() << " pictures";
  EXPECT_EQ(out_of_order, 0) << "of " << got.size() << " pictures";
}

TEST_F(live_edge_fixture, a_short_stall_is_caught_up_with_the_pitch_kept_and_pictures_in_step) {
  ASSERT_NO_FATAL_FAILURE(play_room_through_relay(target_ms, 3));
  const size_t before_stall = record->read([&] { return record->events.size(); });
  stall(1500ms);

  ASSERT_TRUE(wait_for_log(catch_up_started, before_stall, 10s));
  const int started = record->log_index(catch_up_started, before_stall);
  ASSERT_TRUE(wait_for_log(catch_up_ended, started, 20s)) << "the catch-up never ended";
  const int ended = record->log_index(catch_up_ended, started);
  EXPECT_GT(log_arg(catch_up_started, started), target_ms + hysteresis_ms);
  EXPECT_LE(log_arg(catch_up_ended, ended), target_ms + hysteresis_ms);
  EXPECT_EQ(record->count_logs_starting(jumped), 0);

  // Five more seconds of sound at the stream's pace.
  const uint64_t end_frame = record->read([&] { return record->event_sound_frames[ended]; });
  ASSERT_TRUE(wait_for([&] { return record->sound_frames > end_frame + 5 * 44100; }));
  const auto [samples, start_frame] =
      record->read([&] { return std::make_pair(record->samples, record->event_sound_frames[started]); });
  ASSERT_GE(samples.size() / 2, end_frame + 5 * 44100) << "the samples were capped";

  // The tone played faster is still at 1 kHz.
  ASSERT_GT(end_frame, start_frame + 44100 / 2) << "a catch-up of less than half a second";
  const double during = marked_tone_frequency(samples, 2, 44100, start_frame, end_frame);
  EXPECT_NEAR(during, 1000.0, 20.0) << "frames " << start_frame << " to " << end_frame;

  // After it, each picture is as far behind the sound handed over before it
  // as the pacing means it to be (50 ms), give or take 100 ms. The sound's
  // stream time comes from the pauses of the tone: second k pauses for
  // 60 * (1 + k % 4) ms, and the pictures say which k that is.
  const size_t settled = end_frame + 44100 / 2;  // what the filter let out after the end line
  const std::vector<received_picture> got = pictures();
  const std::vector<tone_pause> pauses = find_tone_pauses(samples, 2, 44100, settled, samples.size() / 2);
  ASSERT_GE(pauses.size(), 3u);
  int checked = 0;
  size_t p = 0;
  for (size_t next_pause = 0; next_pause < pauses.size(); ++next_pause) {
    const tone_pause& pause = pauses[next_pause];
    const int second_mod_4 = pause_second_mod_4(pause);
    ASSERT_GE(second_mod_4, 0) << "a pause of " << pause.length_ms() << " ms";
    // The picture handed over just before the tone came back places k.
    while (p + 1 < got.size() && got[p + 1].sound_start <= pause.end) ++p;
    const double near_ms = got[p].number * picture_ms;
    const double pause_end_in_second = 60.0 * (1 + second_mod_4);
    double best = 0, best_distance = 1e18;
    for (int k = second_mod_4; k * 1000.0 < near_ms + 3000; k += 4) {
      const double at = k * 1000.0 + pause_end_in_second;
      if (std::abs(at - near_ms) < best_distance) best_distance = std::abs(at - near_ms), best = at;
    }
    // The pictures handed over until the next pause.
    const uint64_t until = next_pause + 1 < pauses.size() ? pauses[next_pause + 1].start : samples.size() / 2;
    for (const received_picture& r : got) {
      if (r.sound_start < pause.end || r.sound_start >= until) continue;
      const double sound_ms = best + (r.sound_start - static_cast<double>(pause.end)) * 1000.0 / 44100;
      EXPECT_NEAR(sound_ms - r.number * picture_ms, 50.0, 100.0) << "picture " << r.number;
      ++checked;
    }
  }
  EXPECT_GE(checked, 50);
  expect_upright_and_in_order(got);
}

TEST_F(live_edge_fixture, a_long_stall_jumps_once_to_the_live_edge_with_pictures_upright_and_in_order) {
  ASSERT_NO_FATAL_FAILURE(play_room_through_relay(target_ms, 2));
  stall(5s);

  ASSERT_TRUE(wait_for_log(jumped, 0, 10s));
  const uint64_t pictures_at_jump = record->read([&] { return record->pictures; });
  ASSERT_TRUE(wait_for([&] { return record->pictures > pictures_at_jump + 75; }));
  EXPECT_EQ(record->count_logs_starting(jumped), 1);
  EXPECT_TRUE(record->read([&] { return record->statuses.empty(); }));

  const std::vector<received_picture> got = pictures();
  expect_upright_and_in_order(got);
  // Across the jump the pictures move on by at least four seconds.
  for (size_t i = 1; i < got.size(); ++i) {
    if (got[i].jumps_before == got[i - 1].jumps_before) continue;
    EXPECT_GE((got[i].number - got[i - 1].number) * picture_ms, 4000.0)
        << "from picture " << got[i - 1].number << " to " << got[i].number;
  }
  EXPECT_GT(stats().video_frames, record->read([&] { return record->pictures; }))
      << "the pictures jumped over were decoded and counted";
}

TEST_F(live_edge_fixture, a_room_without_sound_starts_within_the_target_of_the_newest_picture) {
  // The relay stops carrying the stream as the first picture arrives, so
  // what the player had read by then is all it will ever deliver.
  register_live_host([&](const received_picture&) { relay.pause(); });
  ASSERT_EQ(player->set_latency_target(target_ms), 0);
  feed("silent", streams::numbered_bars_only());
  ASSERT_EQ(player->play(relay.rtmp_url("silent").c_str()), 0);
  // The stalled read ends the playback; by then every cached picture left.
  ASSERT_TRUE(wait_for([&] { return !record->statuses.empty(); }, 20s));

  const std::vector<received_picture> got = pictures();
  ASSERT_FALSE(got.empty());
  expect_upright_and_in_order(got);
  // One picture's interval for data on its way when the relay stopped.
  EXPECT_LE((got.back().number - got.front().number) * picture_ms, target_ms + picture_ms)
      << "first picture " << got.front().number << ", newest read " << got.back().number;
  EXPECT_EQ(record->read([&] { return record->audio_formats; }), 0);
  EXPECT_EQ(record->read([&] { return record->sound_buffers; }), 0u);
}

TEST_F(live_edge_fixture, a_publisher_restarted_under_the_same_name_goes_on_with_a_new_time_line) {
  register_live_host();
  ASSERT_EQ(player->set_latency_target(target_ms), 0);
  stream_feeder& first = feed("room", streams::numbered_bars_with_marked_tone());
  ASSERT_EQ(player->play(server.url("room").c_str()), 0);
  ASSERT_TRUE(wait_for([&] { return record->pictures > 50; }));
  first.stop();
  const size_t before_restart = pictures().size();
  const int last_number = pictures().back().number;
  feed("room", streams::numbered_bars_with_marked_tone(), 0ms);

  // The new publisher's pictures count from 0 again.
  ASSERT_TRUE(wait_for([&] {
    return received.size() > before_restart && received.back().number >= 0 &&
           received.back().number < last_number;
  }));
  const uint64_t sound_at_restart = sound_frames();
  const size_t first_new = [&] {
    const auto got = pictures();
    size_t i = before_restart;
    while (got[i].number > last_number / 2) ++i;
    return i;
  }();
  ASSERT_TRUE(wait_for([&] { return received.size() > first_new + 75; }));
  ASSERT_TRUE(wait_for([&] { return record->sound_frames > sound_at_restart + 2 * 44100; }));

  const std::vector<received_picture> got = pictures();
  expect_upright_and_in_order(std::vector<received_picture>(got.begin(), got.begin() + first_new));
  expect_upright_and_in_order(std::vector<received_picture>(got.begin() + first_new, got.end()));
  EXPECT_TRUE(record->read([&] { return record->statuses.empty(); })) << "the playback went on";
  EXPECT_EQ(record->count_logs_starting(jumped), 0) << "the new time line follows the old one";
  EXPECT_EQ(player->is_ended(), 0);
}

// The default pacing saw a publisher restart from zero (it detects no
// break); the live-edge mode turned on afterwards must measure from the new
// times, not from the old ones still remembered as the newest.
TEST_F(live_edge_fixture, live_edge_mode_turned_on_after_a_restart_in_the_default_pacing_goes_on_without_jumping) {
  register_live_host();
  stream_feeder& first = feed("room", streams::numbered_bars_with_marked_tone());
  ASSERT_EQ(player->play(server.url("room").c_str()), 0);
  ASSERT_TRUE(wait_for([&] { return record->pictures > 150; }, 30s));
  first.stop();
  const int last_number = pictures().back().number;
  feed("room", streams::numbered_bars_with_marked_tone(), 0ms);
  ASSERT_TRUE(wait_for([&] {
    return !received.empty() && received.back().number >= 0 && received.back().number < last_number / 2;
  }, 20s));

  ASSERT_EQ(player->set_latency_target(target_ms), 0);
  const size_t before = pictures().size();
  ASSERT_TRUE(wait_for([&] { return received.size() > before + 75; }, 20s)) << "delivery stopped";
  EXPECT_LE(record->count_logs_starting(jumped), 1);
  const std::vector<received_picture> got = pictures();
  expect_upright_and_in_order(std::vector<received_picture>(got.begin() + before, got.end()));
  EXPECT_EQ(player->is_ended(), 0);
}

// A publisher whose sound track ends while its pictures go on, in both
// pacings: pictures keep coming at the stream's pace.
class short_sound_track : public live_edge_fixture, public ::testing::WithParamInterface<int> {};

TEST_P(short_sound_track, pictures_keep_coming_after_the_sound_ends) {
  register_live_host();
  ASSERT_EQ(player->set_latency_target(GetParam()), 0);
  feed("room", streams::numbered_bars_with_short_tone(3), 0ms);
  ASSERT_EQ(player->play(server.url("room").c_str()), 0);
  ASSERT_TRUE(wait_for_log("pictures on their own clock", 0, 20s)) << "the pictures never left the sound";
  const size_t at_switch = pictures().size();
  ASSERT_TRUE(wait_for([&] { return received.size() > at_switch + 50; }, 15s)) << "the picture froze";
  // At least half the stream's 25 a second.
  EXPECT_GE(picture_rate(3s), 12.5);
  expect_upright_and_in_order(pictures());
  EXPECT_EQ(record->count_logs_starting("pictures follow the sound again"), 0);
  EXPECT_EQ(player->is_ended(), 0);
}

INSTANTIATE_TEST_SUITE_P(pacings, short_sound_track, ::testing::Values(0, target_ms),
                         [](const auto& info) { return info.param ? "live_edge" : "default_pacing"; });

TEST_F(live_edge_fixture, bad_targets_change_nothing_and_a_target_set_while_playing_takes_effect) {
  ASSERT_NO_FATAL_FAILURE(play_room_through_relay(0, 2));
  for (int bad : {-1, 1, 99, 10001, INT_MIN, INT_MAX}) EXPECT_EQ(player->set_latency_target(bad), -1) << bad;
  // The stall leaves the default pacing a second and a half behind for good.
  stall(1500ms);
  for (int bad : {50, 20000, -300}) EXPECT_EQ(player->set_latency_target(bad), -1) << bad;
  const uint64_t sound = sound_frames();
  ASSERT_TRUE(wait_for([&] { return record->sound_frames > sound + 3 * 44100; }));
  EXPECT_EQ(record->count_logs_starting("live edge:"), 0) << "no bad value turned the mode on";

  const size_t before = record->read([&] { return record->events.size(); });
  ASSERT_EQ(player->set_latency_target(target_ms), 0);
  ASSERT_TRUE(wait_for_log("live edge:", before, 5s)) << "the target took no effect";
  ASSERT_TRUE(wait_for_log(catch_up_ended, before, 20s));
  EXPECT_LE(log_arg(catch_up_ended, before), target_ms + hysteresis_ms);
  EXPECT_EQ(player->is_ended(), 0);
}

// A 60 fps stream is delivered whole in both modes: every decoded picture
// reaches the host, in order, none lost to a full cache. A pace of one
// picture per 20 ms pass (under 50 a second) fills the cache within
// twenty seconds of the default pacing and puts live-edge mode behind at
// once.
struct sixty_fps_case {
  const char* name;
  int target;
  bool with_sound;  // pictures follow the sound, or their own clock
  int pictures;     // how many to watch
};

void PrintTo(const sixty_fps_case& c, std::ostream* os) { *os << c.name; }

class sixty_fps_stream : public live_edge_fixture, public ::testing::WithParamInterface<sixty_fps_case> {};

TEST_P(sixty_fps_stream, is_delivered_whole) {
  const sixty_fps_case& c = GetParam();
  register_live_host();
  ASSERT_EQ(player->set_latency_target(c.target), 0);
  stream_feeder& feeder = feed("sixty", c.with_sound ? streams::numbered_bars_with_marked_tone(60)
                                                     : streams::numbered_bars_only(60));
  ASSERT_EQ(player->play(server.url("sixty").c_str()), 0);
  ASSERT_TRUE(wait_for([&] { return record->pictures > static_cast<uint64_t>(c.pictures); }, 60s));
  feeder.stop();
  // The last pictures would wait for sound that no longer comes: muted,
  // they follow their own clock. The stalled read then ends the playback,
  // long after the cache has drained.
  player->set_audio_muted(true);
  ASSERT_TRUE(wait_for([&] { return !record->statuses.empty(); }, 30s));

  const std::vector<received_picture> got = pictures();
  EXPECT_EQ(got.size(), stats().video_frames) << "decoded pictures that never reached the host";
  int gaps = 0;
  for (size_t i = 1; i < got.size(); ++i) gaps += got[i].number != got[i - 1].number + 1;
  EXPECT_EQ(gaps, 0) << "of " << got.size() << " pictures";
  expect_upright_and_in_order(got);
  EXPECT_EQ(record->count_logs_starting("live edge:"), 0) << "served at its pace, it never fell behind";
}

INSTANTIATE_TEST_SUITE_P(
    modes, sixty_fps_stream,
    ::testing::Values(sixty_fps_case{"default_pacing_with_sound", 0, true, 1200},
                      sixty_fps_case{"live_edge_without_sound", target_ms, false, 600}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lrk::test
