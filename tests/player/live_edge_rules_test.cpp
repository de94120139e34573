// Live-edge mode's rules as pure logic: the target's bounds, the decision
// of each pass, the catch-up speed, bursts, the playback's time line, the
// pass interval for fast streams, the cache's live-edge policy, and the
// pacer's catch-up (real atempo on a generated tone) and jump.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "delivery_pacer.h"
#include "frame_cache.h"
#include "live_edge.h"
#include "pass_interval.h"
#include "pacer_frames.h"
#include "time_line.h"

namespace {

using std::chrono::milliseconds;
using clock_time = frame_clock::time_point;
using lrk::test::frame_with_pts;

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
  bool drained = false;  // nothing left in the cache
};

TEST(live_edge_action_test, catches_up_past_target_plus_hysteresis_until_near_the_edge_and_jumps_past_2_s_more) {
  using a = live_edge_action;
  const action_case cases[] = {
      {300, 0, false, false, a::keep},
      {300, 400, false, false, a::keep},  // exactly target + hysteresis
      {300, 401, false, false, a::start_catch_up},
      {300, 350, true, false, a::keep},  // catching up, not there yet
      {300, 300, true, false, a::keep},  // at the target, still a hysteresis from the edge
      {300, 101, true, false, a::keep},
      {300, 100, true, false, a::end_catch_up},
      {300, -50, true, false, a::end_catch_up},
      {300, 2300, false, false, a::start_catch_up},
      {300, 2301, false, false, a::jump},
      {300, 2301, true, false, a::jump},
      {300, 9000, false, true, a::start_catch_up},  // a burst is still arriving: no jump yet
      {300, 9000, true, true, a::keep},
      {1000, 1200, false, false, a::keep},
      {1000, 1201, false, false, a::start_catch_up},
      {1000, 201, true, false, a::keep},
      {1000, 200, true, false, a::end_catch_up},
      {0, 99999, false, false, a::keep},  // the mode is off
      {0, 99999, true, false, a::end_catch_up},  // turned off during a catch-up
      // All read is on its way out: the rest is the filter's window.
      {300, 250, true, false, a::end_catch_up, true},
      {300, 250, false, false, a::keep, true},
      {300, 2400, true, false, a::jump, true},
  };
  for (const action_case& c : cases)
    EXPECT_EQ(next_live_edge_action(c.backlog, c.catching_up, live_edge_limits::for_target(c.target), c.in_burst,
                                    c.drained),
              c.expected)
        << "target " << c.target << ", backlog " << c.backlog << (c.catching_up ? ", catching up" : "")
        << (c.in_burst ? ", in a burst" : "") << (c.drained ? ", drained" : "");
}

TEST(live_edge_action_test, catch_up_speed_is_full_a_hysteresis_away_and_eases_off_where_it_settles) {
  const live_edge_limits t300 = live_edge_limits::for_target(300);
  const std::pair<int64_t, double> cases[] = {{100000, 1.25}, {450, 1.25}, {200, 1.25}, {180, 1.20},
                                              {150, 1.15},    {120, 1.05}, {101, 1.05}, {100, 1.05}};
  for (auto [backlog, tempo] : cases) EXPECT_NEAR(catch_up_tempo(backlog, t300), tempo, 1e-9) << backlog;
  EXPECT_EQ(catch_up_tempo(5000, live_edge_limits::for_target(0)), 1.0);
}

// Passes 20 ms apart for `ms`, the newest time read moving on at `pace`
// times the wall clock; the wall-clock times (from 0) at which a burst was
// reported.
struct arrival_phase {
  int64_t ms;
  double pace;
};

std::vector<int64_t> burst_passes(const std::vector<arrival_phase>& phases) {
  burst_watch watch;
  std::vector<int64_t> reported;
  int64_t at = 0;
  double newest = 1000;
  for (const arrival_phase& p : phases)
    for (int64_t t = 0; t < p.ms; t += 20, at += 20) {
      newest += 20 * p.pace;
      if (watch.arriving(static_cast<int64_t>(newest), clock_time{} + milliseconds(at))) reported.push_back(at);
    }
  return reported;
}

TEST(burst_watch_test, tells_data_arriving_faster_than_real_time_from_the_live_flow) {
  EXPECT_TRUE(burst_passes({{3000, 1.0}}).empty()) << "the live flow";
  EXPECT_TRUE(burst_passes({{1000, 1.0}, {1500, 0.0}, {1000, 1.0}}).empty()) << "a stall alone";
  EXPECT_TRUE(burst_passes({{1000, 1.0}, {1000, 1.3}, {1000, 1.0}}).empty()) << "a little faster for a while";

  // What a 1.5 s stall held back, all at once: reported from its pass until
  // the window has passed over it.
  const std::vector<int64_t> at_once = burst_passes({{1000, 1.0}, {1500, 0.0}, {20, 76.0}, {1000, 1.0}});
  ASSERT_FALSE(at_once.empty());
  EXPECT_EQ(at_once.front(), 2500);
  EXPECT_LE(at_once.back(), 2500 + burst_watch::window.count());

  // A publisher catching up at three times its pace for 1.5 s: reported
  // within the window of its start, and until the window after its end.
  const std::vector<int64_t> catching_up = burst_passes({{1000, 1.0}, {5000, 0.0}, {1500, 3.0}, {1000, 1.0}});
  ASSERT_FALSE(catching_up.empty());
  EXPECT_LE(catching_up.front(), 6000 + burst_watch::window.count());
  EXPECT_GE(catching_up.back(), 7500 - 20);
  EXPECT_LE(catching_up.back(), 7500 + burst_watch::window.count());
  EXPECT_EQ(catching_up.size(), static_cast<size_t>((catching_up.back() - catching_up.front()) / 20 + 1))
      << "without a gap";
}

TEST(burst_watch_test, stops_reporting_a_burst_five_seconds_after_it_began) {
  const std::vector<int64_t> endless = burst_passes({{1000, 1.0}, {8000, 3.0}});
  ASSERT_FALSE(endless.empty());
  EXPECT_LE(endless.back() - endless.front(), burst_watch::longest_wait.count());
  EXPECT_GE(endless.back() - endless.front(), burst_watch::longest_wait.count() - 20);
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

// A stream's own gap or a small step back is no break of the time line:
// afterwards sound and pictures of the same capture time must still map to
// the same playback time. Each case feeds phases one after the other; within
// a phase the streams' frames (every 40 ms over [from, to)) come in the
// order of their times, the sound 100 ms early as a muxer's interleaving
// may put it. Then one picture and one sound frame of the same capture
// time are mapped.
TEST(time_line_test, a_gap_or_a_small_step_back_in_one_stream_keeps_both_on_one_time_line) {
  using tl = time_line;
  const int64_t leap = 2300;
  struct run {
    tl::stream_kind stream;
    int64_t from, to;
  };
  using phase = std::vector<run>;
  const struct {
    const char* name;
    std::vector<phase> phases;
    int64_t then_at;  // the capture time mapped for both streams afterwards
    int breaks;
  } cases[] = {
      {"a_camera_that_stalls_longer_than_the_leap",
       {{{tl::video, 0, 1000}, {tl::audio, 0, 8000}}, {{tl::video, 8000, 8040}}}, 8040, 0},
      {"a_microphone_muted_longer_than_the_leap",
       {{{tl::audio, 0, 1000}, {tl::video, 0, 8000}}, {{tl::audio, 8000, 8040}}}, 8040, 0},
      {"a_picture_one_millisecond_back",
       {{{tl::video, 0, 1000}, {tl::audio, 0, 1000}}, {{tl::video, 959, 960}}}, 1000, 0},
      {"a_publisher_restarted_from_zero",
       {{{tl::video, 0, 5000}, {tl::audio, 0, 5000}}, {{tl::video, 0, 200}, {tl::audio, 0, 200}}}, 200, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    time_line line;
    for (const phase& p : c.phases) {
      std::vector<std::pair<int64_t, std::pair<tl::stream_kind, int64_t>>> frames;  // (arrival, (stream, pts))
      for (const run& r : p)
        for (int64_t t = r.from; t < r.to; t += 40) frames.push_back({r.stream == tl::audio ? t - 100 : t, {r.stream, t}});
      std::stable_sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [arrival, frame] : frames) line.map(frame.first, frame.second, leap);
    }
    const int64_t picture = line.map(tl::video, c.then_at, leap);
    const int64_t sound = line.map(tl::audio, c.then_at, leap);
    EXPECT_EQ(picture - sound, 0) << "picture at " << picture << ", sound at " << sound;
    EXPECT_EQ(line.breaks(), c.breaks);
  }
}

// In the default pacing no break is seen, yet the newest time must follow a
// publisher that restarted from zero: a live-edge mode turned on later
// measures its backlog from it.
TEST(time_line_test, the_newest_time_follows_a_restart_that_no_break_was_seen_for) {
  using tl = time_line;
  time_line line;
  for (int64_t t = 0; t < 60000; t += 40) {
    line.map(tl::video, t, 0);
    line.map(tl::audio, t + 10, 0);
  }
  EXPECT_EQ(line.newest(), 59970);
  for (int64_t t = 0; t < 2000; t += 40) {
    line.map(tl::video, t, 0);
    line.map(tl::audio, t + 10, 0);
  }
  EXPECT_EQ(line.newest(), 1970);
  // The mode turned on: the streams go on where they are, no break.
  EXPECT_EQ(line.map(tl::video, 2000, 2300), 2000);
  EXPECT_EQ(line.map(tl::audio, 2010, 2300), 2010);
  EXPECT_EQ(line.breaks(), 0);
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

constexpr int rate = lrk::test::tone_rate;
constexpr int frame_samples = lrk::test::tone_frame_samples;
using lrk::test::tone_frame;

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
    c.newest_sound = newest;
    c.newest_picture = newest;
    return c;
  }
  // Passes 20 ms apart; by the next the host has played all it was given,
  // or, with a real-time host, one buffer (about 20 ms of sound).
  void run(int target, int passes, bool has_audio = true) {
    for (int i = 0; i < passes; ++i) {
      pacer.run_pass(cache, conditions(target, has_audio), outstanding, sink);
      outstanding = real_time_host ? std::max(0, outstanding.load() - 1) : 0;
      clock_ms += 20;
    }
  }

  frame_cache cache;
  delivery_pacer pacer;
  recording_sink sink;
  std::atomic<int32_t> outstanding{0};
  int64_t newest = 0;
  int64_t clock_ms = 0;
  bool real_time_host = false;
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
  EXPECT_LE(ended->backlog, 100) << "back near the edge, not only at the target";
  EXPECT_EQ(sink.count(delivery_pacer::catch_up_started), 1);

  // Up to the end line everything was stretched: at its pitch...
  ASSERT_GT(ended->samples_before, static_cast<size_t>(rate / 2));
  EXPECT_NEAR(frequency(sink.channel0, 0, ended->samples_before), 1000.0, 20.0);
  // ...and shorter than the stream time it stands for (1.25 times the pace,
  // easing off near the edge). Had the time been counted from what came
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

TEST_F(live_edge_pacer_test, a_frame_the_filter_cannot_take_during_a_catch_up_comes_after_what_the_filter_held) {
  cache_stream(0, 0.8, false);
  // Nine channels have no layout the filter can be built for.
  lrk::av_frame_ptr odd = tone_frame(0, rate, 9);
  odd->pts = 813;  // right after the 35 frames of 0.8 s
  cache.add_sound(std::move(odd));
  cache_stream(836, 0.4, false);
  newest = 1300;
  run(300, 10);
  ASSERT_NE(sink.find(delivery_pacer::catch_up_started), nullptr);
  ASSERT_TRUE(std::any_of(sink.sounds.begin(), sink.sounds.end(), [](const auto& s) { return s.channels == 9; }));
  for (size_t i = 1; i < sink.sounds.size(); ++i)
    EXPECT_GE(sink.sounds[i].pts, sink.sounds[i - 1].pts) << "sound " << i << " went back";
}

TEST_F(live_edge_pacer_test, a_backlog_past_2_s_over_the_target_jumps_once_keeping_sound_and_pictures_aligned) {
  cache_stream(0, 5.0);
  run(300, 1);
  EXPECT_EQ(sink.count(delivery_pacer::jumped), 1);
  EXPECT_EQ(sink.reports.front().backlog, 5000);
  // From the target it catches up the rest of the way.
  ASSERT_NE(sink.find(delivery_pacer::catch_up_started), nullptr);
  EXPECT_LE(sink.find(delivery_pacer::catch_up_started)->backlog, 300);
  EXPECT_GT(sink.find(delivery_pacer::catch_up_started)->backlog, 300 - 25) << "within a sound frame";
  ASSERT_FALSE(sink.sounds.empty());
  EXPECT_GE(sink.sounds.front().pts, 4700 - 25) << "nothing older than the target is played";
  ASSERT_FALSE(sink.pictures.empty());
  EXPECT_GE(sink.pictures.front(), 4700);
  run(300, 10);
  EXPECT_EQ(sink.count(delivery_pacer::jumped), 1);
}

TEST_F(live_edge_pacer_test, a_jump_waits_for_the_end_of_a_burst_and_lands_on_its_end) {
  real_time_host = true;
  newest = 0;
  run(300, 1);  // the burst watch sees the newest at 0
  // What a stall held back arrives over several passes.
  for (int step = 1; step <= 4; ++step) {
    cache_stream(newest, 1.2);
    run(300, 1);
    EXPECT_EQ(sink.count(delivery_pacer::jumped), 0) << "still arriving at " << newest;
  }
  // The burst is over: once the watch's window has passed over it, one jump.
  run(300, static_cast<int>(burst_watch::window.count() / 20) + 1);
  EXPECT_EQ(sink.count(delivery_pacer::jumped), 1);
  EXPECT_EQ(sink.count(delivery_pacer::catch_up_started), 1) << "it started while the burst came";
  EXPECT_GE(pacer.last_sound_pts(), newest - 300 - 25);
}

TEST_F(live_edge_pacer_test, pictures_far_behind_the_sound_are_dropped_and_a_little_late_ones_shown) {
  struct drop_case {
    const char* name;
    int target;
    std::vector<int64_t> pictures;
    std::vector<int64_t> delivered;  // in the one pass
  };
  // The sound handed over reaches 185 ms: due are pictures below 135, far
  // behind those below 35.
  const drop_case cases[] = {
      {"late_by_less_than_100_ms_waits_its_turn", 300, {40, 80, 120}, {40}},
      {"far_behind_with_the_next_due_is_dropped", 300, {0, 20, 40, 80, 120}, {40}},
      {"the_last_due_one_is_shown_however_late", 300, {0}, {0}},
      {"the_default_pacing_drops_none", 0, {0, 20, 40, 80, 120}, {0}},
  };
  for (const drop_case& c : cases) {
    SCOPED_TRACE(c.name);
    frame_cache fresh;
    delivery_pacer fresh_pacer;
    recording_sink fresh_sink;
    cache = std::move(fresh);
    cache_stream(0, 0.2, false);
    for (int64_t p : c.pictures) cache.add_picture(frame_with_pts(p));
    newest = 200;
    fresh_pacer.run_pass(cache, conditions(c.target, true), outstanding, fresh_sink);
    outstanding = 0;
    EXPECT_EQ(fresh_pacer.last_sound_pts(), 185);
    EXPECT_EQ(fresh_sink.pictures, c.delivered);
  }
}

TEST_F(live_edge_pacer_test, the_backlog_counts_from_the_newest_of_the_stream_that_paces) {
  cache_stream(0, 0.1);
  pass_conditions c = conditions(300, true);
  c.newest_sound = 100;
  c.newest_picture = 900;  // the muxer put the pictures well ahead
  EXPECT_EQ(pacer.backlog_ms(cache, c), 100);
  c.muted = true;
  EXPECT_EQ(pacer.backlog_ms(cache, c), 900) << "muted, the pictures pace";
  c.muted = false;
  c.has_audio = false;
  EXPECT_EQ(pacer.backlog_ms(cache, c), 900);
  c.newest_picture.reset();
  EXPECT_EQ(pacer.backlog_ms(cache, c), 0) << "no picture read yet";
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
