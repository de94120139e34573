// Live-edge mode's rules as pure logic: the target's bounds, the decision
// of each pass, the catch-up speed, bursts, the playback's time line, the
// pass interval for fast streams, the cache's live-edge policy, and the
// pacer's catch-up (real atempo on a generated tone) and jump.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "delivery_pacer.h"
#include "frame_cache.h"
#include "live_edge.h"
#include "pass_interval.h"
#include "time_line.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace {

using std::chrono::milliseconds;
using clock_time = frame_clock::time_point;

// ---------------------------------------------------------------- limits and decisions

TEST(live_edge_limits_test, accepts_0_and_100_to_10000_only) {
  for (int ok : {0, 100, 300, 10000}) EXPECT_TRUE(live_edge_limits::accepts(ok)) << ok;
  for (int bad : {-1, 1, 99, 10001, INT_MIN, INT_MAX}) EXPECT_FALSE(live_edge_limits::accepts(bad)) << bad;

  const live_edge_limits off = live_edge_limits::for_target(0);
  EXPECT_FALSE(off.on());
  const live_edge_limits t300 = live_edge_limits::for_target(300);
  EXPECT_EQ(t300.hysteresis_ms, 100);
  EXPECT_EQ(t300.jump_ms, 2300);
  const live_edge_limits t1000 = live_edge_limits::for_target(1000);
  EXPECT_EQ(t1000.hysteresis_ms, 200) << "a fifth of the target above 500 ms";
  EXPECT_EQ(t1000.jump_ms, 3000);
}

struct action_case {
  int target;
  int64_t backlog;
  bool catching_up;
  bool in_burst;
  live_edge_action expected;
};

TEST(live_edge_action_test, catches_up_past_target_plus_hysteresis_until_the_target_and_jumps_past_2_s_more) {
  using a = live_edge_action;
  const action_case cases[] = {
      {300, 0, false, false, a::keep},
      {300, 400, false, false, a::keep},  // exactly target + hysteresis
      {300, 401, false, false, a::start_catch_up},
      {300, 350, true, false, a::keep},  // catching up, not there yet
      {300, 301, true, false, a::keep},
      {300, 300, true, false, a::end_catch_up},
      {300, -50, true, false, a::end_catch_up},
      {300, 2300, false, false, a::start_catch_up},
      {300, 2301, false, false, a::jump},
      {300, 2301, true, false, a::jump},
      {300, 9000, false, true, a::start_catch_up},  // a burst is still arriving: no jump yet
      {300, 9000, true, true, a::keep},
      {1000, 1200, false, false, a::keep},
      {1000, 1201, false, false, a::start_catch_up},
      {0, 99999, false, false, a::keep},  // the mode is off
      {0, 99999, true, false, a::end_catch_up},  // turned off during a catch-up
  };
  for (const action_case& c : cases)
    EXPECT_EQ(next_live_edge_action(c.backlog, c.catching_up, live_edge_limits::for_target(c.target), c.in_burst),
              c.expected)
        << "target " << c.target << ", backlog " << c.backlog << (c.catching_up ? ", catching up" : "")
        << (c.in_burst ? ", in a burst" : "");
}

TEST(live_edge_action_test, catch_up_speed_is_full_past_the_hysteresis_and_eases_off_near_the_target) {
  const live_edge_limits t300 = live_edge_limits::for_target(300);
  const std::pair<int64_t, double> cases[] = {{100000, 1.25}, {450, 1.25}, {400, 1.25}, {380, 1.20},
                                              {350, 1.15},    {320, 1.05}, {301, 1.05}, {300, 1.05}};
  for (auto [backlog, tempo] : cases) EXPECT_NEAR(catch_up_tempo(backlog, t300), tempo, 1e-9) << backlog;
  EXPECT_EQ(catch_up_tempo(5000, live_edge_limits::for_target(0)), 1.0);
}

struct burst_step {
  int64_t at_ms;      // wall clock
  int64_t newest_ms;  // newest time read
  bool burst;
};

TEST(burst_watch_test, reports_data_arriving_faster_than_real_time_for_at_most_a_second) {
  const struct {
    const char* name;
    std::vector<burst_step> steps;
  } cases[] = {
      {"live_flow_with_jitter", {{0, 1000, false}, {20, 1040, false}, {40, 1040, false}, {60, 1180, false}}},
      {"a_stall_then_its_burst_then_the_live_flow",
       {{0, 1000, false}, {1500, 1000, false}, {1520, 1900, true}, {1540, 2500, true}, {1560, 2540, false}}},
      {"a_burst_longer_than_a_second_is_not_waited_for",
       {{0, 0, false}, {20, 500, true}, {520, 2000, true}, {1020, 4000, true}, {1040, 5000, false}}},
      {"a_new_burst_after_the_flow_resumed_is_waited_for_again",
       {{0, 0, false}, {20, 500, true}, {1100, 4000, false}, {1120, 4020, false}, {1140, 5000, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    burst_watch watch;
    for (const burst_step& s : c.steps)
      EXPECT_EQ(watch.arriving(s.newest_ms, clock_time{} + milliseconds(s.at_ms)), s.burst) << "at " << s.at_ms;
  }
}

// The fourth case's third step: a second after the burst began it is no
// longer reported, however fast data still arrives.
TEST(burst_watch_test, stops_reporting_a_burst_a_second_after_it_began) {
  burst_watch watch;
  EXPECT_FALSE(watch.arriving(0, clock_time{}));
  EXPECT_TRUE(watch.arriving(900, clock_time{} + milliseconds(20)));
  EXPECT_TRUE(watch.arriving(5000, clock_time{} + milliseconds(1020)));
  EXPECT_FALSE(watch.arriving(9000, clock_time{} + milliseconds(1040)));
}

// ---------------------------------------------------------------- time line

struct time_line_step {
  time_line::stream_kind stream;
  int64_t pts;
  int64_t expected;
};

TEST(time_line_test, starts_a_new_time_line_where_a_stream_breaks_and_keeps_the_streams_together) {
  using tl = time_line;
  const int64_t leap = 2300;
  const struct {
    const char* name;
    int64_t leap;
    std::vector<time_line_step> steps;
    int breaks;
  } cases[] = {
      {"steady_streams_keep_their_times",
       leap,
       {{tl::video, 0, 0}, {tl::audio, 10, 10}, {tl::video, 40, 40}, {tl::audio, 33, 33}, {tl::video, 2340, 2340}},
       0},
      {"a_publisher_restarted_from_zero_continues_after_the_newest_time",
       leap,
       {{tl::video, 60000, 60000},
        {tl::audio, 60010, 60010},
        {tl::video, 0, 60011},  // back: a new time line right after the newest
        {tl::audio, 5, 60016},  // the audio breaks at the same place and joins it
        {tl::video, 40, 60051},
        {tl::audio, 28, 60039}},
       1},
      {"a_leap_ahead_beyond_the_limit_is_a_break_a_smaller_one_is_not",
       leap,
       {{tl::video, 1000, 1000}, {tl::video, 3300, 3300}, {tl::video, 5601, 3301}, {tl::video, 5641, 3341}},
       1},
      {"a_stream_breaking_alone_far_from_the_other_starts_its_own_time_line",
       leap,
       {{tl::video, 0, 0},
        {tl::audio, 0, 0},
        {tl::video, -10000, 1},  // video went back
        {tl::audio, 40, 40},     // audio did not break: keeps its time
        {tl::audio, 50000, 41}}, // audio leaps far from where video broke: a time line of its own
       2},
      {"off_no_break_is_seen", 0, {{tl::video, 60000, 60000}, {tl::video, 0, 0}, {tl::video, 99999, 99999}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    time_line line;
    for (const time_line_step& s : c.steps)
      EXPECT_EQ(line.map(s.stream, s.pts, c.leap), s.expected) << (s.stream == tl::video ? "video " : "audio ") << s.pts;
    EXPECT_EQ(line.breaks(), c.breaks);
  }
}

// ---------------------------------------------------------------- pass interval

TEST(pass_interval_test, follows_streams_above_50_pictures_a_second_and_stays_at_20_ms_below) {
  const std::pair<int64_t, int64_t> cases[] = {{0, 20000},  {40, 20000}, {21, 20000}, {20, 10000},
                                               {17, 8500},  {10, 5000},  {8, 4000},   {1, 4000}};
  for (auto [interval, pause_us] : cases) EXPECT_EQ(play_pass_interval(interval).count(), pause_us) << interval;
}

TEST(pass_interval_test, the_picture_interval_is_the_median_step_gaps_and_repeats_left_out) {
  const struct {
    const char* name;
    std::vector<int64_t> pts;
    int64_t expected;
  } cases[] = {
      {"none_yet", {5000}, 0},
      {"60_fps_in_whole_ms", {0, 17, 33, 50, 67, 83, 100, 117, 133, 150}, 17},
      {"a_late_and_an_early_picture", {0, 40, 80, 150, 160, 200, 240}, 40},
      {"gaps_and_repeats_are_not_steps", {0, 40, 40, 5000, 5040, 5080}, 40},
  };
  for (const auto& c : cases) {
    picture_interval interval;
    for (int64_t p : c.pts) interval.observe(p);
    EXPECT_EQ(interval.ms(), c.expected) << c.name;
  }
}

// ---------------------------------------------------------------- cache and clock

lrk::av_frame_ptr frame_with_pts(int64_t pts) {
  lrk::av_frame_ptr f = lrk::make_frame();
  f->pts = pts;
  return f;
}

TEST(live_edge_cache_test, a_full_cache_drops_its_oldest_and_a_jump_drops_both_lists_below_a_time) {
  frame_cache cache;
  for (int i = 0; i < 300; ++i) EXPECT_TRUE(cache.add_picture(frame_with_pts(i), frame_cache::drop_oldest));
  for (int i = 0; i < 500; ++i) EXPECT_TRUE(cache.add_sound(frame_with_pts(i), frame_cache::drop_oldest));
  ASSERT_EQ(cache.pictures().size(), 201u);
  EXPECT_EQ(cache.pictures().front()->pts, 99);
  EXPECT_EQ(cache.pictures().back()->pts, 299);
  ASSERT_EQ(cache.sounds().size(), 401u);
  EXPECT_EQ(cache.sounds().front()->pts, 99);

  cache.drop_older_than(250);
  EXPECT_EQ(cache.pictures().front()->pts, 250);
  EXPECT_EQ(cache.sounds().front()->pts, 250);
  EXPECT_EQ(cache.pictures().size(), 50u);
  EXPECT_EQ(cache.sounds().size(), 250u);
}

TEST(live_edge_clock_test, a_catch_up_without_sound_lets_pictures_out_faster_by_its_speed) {
  frame_clock clock;
  const clock_time t0{};
  EXPECT_TRUE(clock.due(0, t0, 1.25));
  EXPECT_FALSE(clock.due(40, t0 + milliseconds(31), 1.25));
  EXPECT_TRUE(clock.due(40, t0 + milliseconds(32), 1.25));
  EXPECT_TRUE(clock.due(80, t0 + milliseconds(72), 1.0)) << "back at the stream's pace";
  clock.restart();
  EXPECT_TRUE(clock.due(99999, t0 + milliseconds(73))) << "after a jump the next picture is due at once";
}

// ---------------------------------------------------------------- pacer

constexpr int rate = 44100;
constexpr int frame_samples = 1024;

// A stereo S16 frame of a 1 kHz tone, continuing from sample `first`.
lrk::av_frame_ptr tone_frame(int64_t first, int sample_rate = rate, int channels = 2) {
  lrk::av_frame_ptr f = lrk::make_frame();
  f->format = AV_SAMPLE_FMT_S16;
  f->sample_rate = sample_rate;
  f->nb_samples = frame_samples;
  av_channel_layout_default(&f->ch_layout, channels);
  EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
  auto* s = reinterpret_cast<int16_t*>(f->data[0]);
  for (int i = 0; i < frame_samples; ++i)
    for (int c = 0; c < channels; ++c)
      s[i * channels + c] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000.0 * (first + i) / sample_rate));
  f->pts = first * 1000 / sample_rate;
  return f;
}

struct recording_sink : delivery_sink {
  struct sound {
    int64_t pts;
    int samples;
    int sample_rate;
    int channels;
  };
  struct report_line {
    std::string text;
    int backlog;
    size_t samples_before;  // channel-0 samples delivered before it
  };
  std::vector<sound> sounds;
  std::vector<int16_t> channel0;
  std::vector<int64_t> pictures;
  std::vector<report_line> reports;

  void deliver_sound(const AVFrame& f) override {
    sounds.push_back({f.pts, f.nb_samples, f.sample_rate, f.ch_layout.nb_channels});
    const auto* s = reinterpret_cast<const int16_t*>(f.data[0]);
    for (int i = 0; i < f.nb_samples; ++i) channel0.push_back(s[i * f.ch_layout.nb_channels]);
  }
  void deliver_picture(const AVFrame& f) override { pictures.push_back(f.pts); }
  void report(const char* text, int backlog) override { reports.push_back({text, backlog, channel0.size()}); }
  int count(const char* text) const {
    int n = 0;
    for (const auto& r : reports) n += r.text == text;
    return n;
  }
  const report_line* find(const char* text) const {
    for (const auto& r : reports)
      if (r.text == text) return &r;
    return nullptr;
  }
};

double frequency(const std::vector<int16_t>& s, size_t from, size_t to) {
  size_t crossings = 0;
  for (size_t i = from + 1; i < to; ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
  return crossings / 2.0 / ((to - from) / static_cast<double>(rate));
}

class live_edge_pacer_test : public ::testing::Test {
 protected:
  // Caches `seconds` of tone (and pictures every 40 ms) from `first_ms` on.
  void cache_stream(int64_t first_ms, double seconds, bool with_pictures = true) {
    const int64_t first_sample = first_ms * rate / 1000;
    for (int64_t s = 0; s < seconds * rate; s += frame_samples) cache.add_sound(tone_frame(first_sample + s));
    if (with_pictures)
      for (int64_t p = first_ms; p < first_ms + seconds * 1000; p += 40) cache.add_picture(frame_with_pts(p));
    newest = first_ms + static_cast<int64_t>(seconds * 1000);
  }
  pass_conditions conditions(int target, bool has_audio) const {
    pass_conditions c;
    c.has_audio = has_audio;
    c.now = clock_time{} + milliseconds(clock_ms);
    c.limits = live_edge_limits::for_target(target);
    c.has_newest = true;
    c.newest_pts = newest;
    return c;
  }
  // Passes 20 ms apart; the host has played all it was given by the next.
  void run(int target, int passes, bool has_audio = true) {
    for (int i = 0; i < passes; ++i) {
      pacer.run_pass(cache, conditions(target, has_audio), outstanding, sink);
      outstanding = 0;
      clock_ms += 20;
    }
  }

  frame_cache cache;
  delivery_pacer pacer;
  recording_sink sink;
  std::atomic<int32_t> outstanding{0};
  int64_t newest = 0;
  int64_t clock_ms = 0;
};

TEST_F(live_edge_pacer_test, a_catch_up_plays_the_tone_faster_at_its_pitch_and_counts_the_streams_time) {
  cache_stream(0, 1.5);  // 1.5 s behind the newest: past 300 + 100
  run(300, 1);
  const auto* started = sink.find(delivery_pacer::catch_up_started);
  ASSERT_NE(started, nullptr);
  EXPECT_EQ(started->backlog, 1500);
  run(300, 20);  // ten buffers a pass
  const auto* ended = sink.find(delivery_pacer::catch_up_ended);
  ASSERT_NE(ended, nullptr);
  EXPECT_LE(ended->backlog, 300);
  EXPECT_EQ(sink.count(delivery_pacer::catch_up_started), 1);

  // Up to the end line everything was stretched: at its pitch...
  ASSERT_GT(ended->samples_before, static_cast<size_t>(rate / 2));
  EXPECT_NEAR(frequency(sink.channel0, 0, ended->samples_before), 1000.0, 20.0);
  // ...and shorter than the stream time it stands for (1.25 times the pace,
  // easing off near the target). Had the time been counted from what came
  // out, the two would be the same and the catch-up would never end.
  const double heard_s = ended->samples_before / static_cast<double>(rate);
  const double stream_s = (newest - ended->backlog) / 1000.0;
  EXPECT_GT(heard_s / stream_s, 0.78);
  EXPECT_LT(heard_s / stream_s, 0.90);
  for (size_t i = 1; i < sink.sounds.size(); ++i) EXPECT_GT(sink.sounds[i].pts, sink.sounds[i - 1].pts) << i;
  // Pictures follow that time: the ones the sound passed were dropped.
  ASSERT_FALSE(sink.pictures.empty());
  EXPECT_GT(sink.pictures.back(), pacer.last_sound_pts() - 100);
  EXPECT_LT(sink.pictures.size(), 1500u / 40);
}

TEST_F(live_edge_pacer_test, after_a_catch_up_sound_passes_frame_for_frame) {
  cache_stream(0, 0.8);
  run(300, 1);
  ASSERT_TRUE(pacer.catching_up());
  run(300, 10);
  ASSERT_NE(sink.find(delivery_pacer::catch_up_ended), nullptr);
  EXPECT_FALSE(pacer.catching_up());
  run(300, 2);  // what the filter held comes out first
  const size_t before = sink.sounds.size();
  cache_stream(800, 0.2);
  run(300, 2);
  ASSERT_EQ(sink.sounds.size(), before + 9);
  for (size_t i = before; i < sink.sounds.size(); ++i) {
    EXPECT_EQ(sink.sounds[i].samples, frame_samples);
    EXPECT_EQ(sink.sounds[i].pts, (800 * rate / 1000 + (i - before) * frame_samples) * 1000 / rate);
  }
  EXPECT_EQ(sink.count(delivery_pacer::catch_up_started), 1);
}

TEST_F(live_edge_pacer_test, turning_the_mode_off_ends_a_catch_up_and_lets_out_what_the_filter_held) {
  cache_stream(0, 1.0);
  run(300, 1);
  ASSERT_TRUE(pacer.catching_up());
  run(0, 10);
  EXPECT_EQ(sink.count(delivery_pacer::catch_up_ended), 1);
  EXPECT_FALSE(pacer.catching_up());
  EXPECT_TRUE(cache.sounds().empty());
  for (size_t i = 1; i < sink.sounds.size(); ++i) EXPECT_GE(sink.sounds[i].pts, sink.sounds[i - 1].pts);
  EXPECT_EQ(pacer.last_sound_pts(), (43 * frame_samples) * 1000 / rate) << "the last cached frame came out";
}

TEST_F(live_edge_pacer_test, a_change_of_sound_format_during_a_catch_up_rebuilds_the_filter) {
  cache_stream(0, 0.6, false);
  for (int64_t s = 0; s < 48000 * 3 / 2; s += frame_samples) {
    lrk::av_frame_ptr f = tone_frame(s, 48000, 1);
    f->pts = 600 + s * 1000 / 48000;
    cache.add_sound(std::move(f));
  }
  newest = 2100;
  run(300, 4);
  ASSERT_TRUE(pacer.catching_up()) << "the change came during the catch-up";
  ASSERT_FALSE(sink.sounds.empty());
  int changes = 0;
  for (size_t i = 1; i < sink.sounds.size(); ++i)
    changes += sink.sounds[i].sample_rate != sink.sounds[i - 1].sample_rate;
  EXPECT_EQ(changes, 1) << "the old format's tail first, then the new one";
  EXPECT_EQ(sink.sounds.front().channels, 2);
  EXPECT_EQ(sink.sounds.back().channels, 1);
  EXPECT_EQ(sink.sounds.back().sample_rate, 48000);
}

TEST_F(live_edge_pacer_test, a_backlog_past_2_s_over_the_target_jumps_once_keeping_sound_and_pictures_aligned) {
  cache_stream(0, 5.0);
  run(300, 1);
  EXPECT_EQ(sink.count(delivery_pacer::jumped), 1);
  EXPECT_EQ(sink.reports.front().backlog, 5000);
  ASSERT_FALSE(sink.sounds.empty());
  EXPECT_GE(sink.sounds.front().pts, 4700 - 25) << "nothing older than the target is played";
  ASSERT_FALSE(sink.pictures.empty());
  EXPECT_GE(sink.pictures.front(), 4700);
  run(300, 10);
  EXPECT_EQ(sink.count(delivery_pacer::jumped), 1);
}

TEST_F(live_edge_pacer_test, a_jump_waits_for_the_end_of_a_burst_and_lands_on_its_end) {
  newest = 0;
  run(300, 1);  // the burst watch sees the newest at 0
  // What a stall held back arrives over several passes.
  for (int step = 1; step <= 4; ++step) {
    cache_stream(newest, 1.2);
    run(300, 1);
    EXPECT_EQ(sink.count(delivery_pacer::jumped), 0) << "still arriving at " << newest;
  }
  run(300, 1);  // the burst is over
  EXPECT_EQ(sink.count(delivery_pacer::jumped), 1);
  EXPECT_EQ(sink.count(delivery_pacer::catch_up_started), 1) << "it started while the burst came";
  EXPECT_GE(pacer.last_sound_pts(), newest - 300 - 25);
}

TEST_F(live_edge_pacer_test, pictures_the_sound_has_passed_are_dropped_in_live_edge_mode_only) {
  cache_stream(0, 0.2, false);
  for (int64_t p : {0, 40, 80, 120}) cache.add_picture(frame_with_pts(p));
  newest = 200;
  run(300, 1);
  // The sound reached 185: 0, 40 and 80 are behind it with the next one
  // passed too; 120 is the one to show.
  EXPECT_EQ(sink.pictures, (std::vector<int64_t>{120}));
}

TEST_F(live_edge_pacer_test, without_sound_a_catch_up_runs_the_picture_clock_faster) {
  for (int64_t p = 0; p < 1000; p += 40) cache.add_picture(frame_with_pts(p));
  newest = 1000;
  run(300, 1, false);
  EXPECT_EQ(sink.count(delivery_pacer::catch_up_started), 1);
  run(300, 16, false);  // 320 ms of wall clock
  // At 1.25 times the pace, 400 ms of pictures (ten) follow the first.
  EXPECT_EQ(sink.pictures.size(), 11u);
}

}  // namespace
