// A live room whose sound stops while its pictures go on (a host that mutes
// its microphone, a sound track that ends), played pass by pass: the data
// arrive in real time, the host plays the sound in real time, and the
// pacer decides. Pictures must go on at their pace with the delay they had,
// and follow the sound again when it comes back, without a jump.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "delivery_pacer.h"
#include "pacer_frames.h"

namespace {

using lrk::test::frame_with_pts;
using lrk::test::tone_frame;
using lrk::test::tone_frame_samples;
using lrk::test::tone_rate;
using std::chrono::milliseconds;

constexpr int64_t pass_ms = 20;
constexpr double sound_frame_ms = tone_frame_samples * 1000.0 / tone_rate;

// [from, to) of stream time in which the publisher sends no sound.
struct silence {
  int64_t from;
  int64_t to;
};

struct delivered_picture {
  int64_t at_ms;  // wall clock of the pass
  int64_t pts;
};

class room_simulation {
 public:
  room_simulation(int target_ms, std::vector<silence> silences, int64_t picture_ms = 33)
      : target_ms_(target_ms), silences_(std::move(silences)), picture_ms_(picture_ms) {
    sink_.now_ms = &now_ms_;
  }

  // Runs passes until the wall clock reaches `until_ms`. Data with a
  // stream time up to the wall clock have arrived by each pass (the
  // stream starts at wall time 0). The default pacing delivers nothing
  // before a second of the stream was read, so it plays a second behind.
  void run_until(int64_t until_ms) {
    while (now_ms_ < until_ms) {
      arrive(now_ms_);
      if (target_ms_ == 0 && now_ms_ < 1000) {
        now_ms_ += pass_ms;
        continue;
      }
      pass_conditions c;
      c.has_audio = true;
      c.now = std::chrono::steady_clock::time_point{} + milliseconds(now_ms_);
      c.limits = live_edge_limits::for_target(target_ms_);
      c.newest_sound = newest_sound_;
      c.newest_picture = newest_picture_;
      c.picture_interval_ms = picture_ms_;
      pacer_.run_pass(cache_, c, outstanding_, sink_);
      play_host_sound();
      now_ms_ += pass_ms;
    }
  }

  const std::vector<delivered_picture>& pictures() const { return sink_.pictures; }
  int count(const char* text) const {
    return static_cast<int>(std::count(sink_.reports.begin(), sink_.reports.end(), std::string(text)));
  }
  const delivery_pacer& pacer() const { return pacer_; }
  int64_t now_ms() const { return now_ms_; }

  // The median of wall clock minus stream time over the pictures delivered
  // in wall time [from, to): the delay the watcher sees.
  int64_t delay_ms(int64_t from, int64_t to) const {
    std::vector<int64_t> d;
    for (const auto& p : sink_.pictures)
      if (p.at_ms >= from && p.at_ms < to) d.push_back(p.at_ms - p.pts);
    if (d.empty()) return INT64_MIN;
    std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
    return d[d.size() / 2];
  }
  // The most pictures delivered in any `window_ms` of wall time [from, to).
  int most_pictures_in(int64_t window_ms, int64_t from, int64_t to) const {
    int most = 0;
    for (int64_t t = from; t + window_ms <= to; t += pass_ms) most = std::max(most, pictures_between(t, t + window_ms));
    return most;
  }
  int pictures_between(int64_t from, int64_t to) const {
    return static_cast<int>(std::count_if(sink_.pictures.begin(), sink_.pictures.end(),
                                          [&](const auto& p) { return p.at_ms >= from && p.at_ms < to; }));
  }

 private:
  struct sink : delivery_sink {
    const int64_t* now_ms = nullptr;
    std::vector<delivered_picture> pictures;
    std::vector<std::string> reports;
    void deliver_sound(const AVFrame&) override {}
    void deliver_picture(const AVFrame& f) override { pictures.push_back({*now_ms, f.pts}); }
    void report(const char* text, int) override { reports.emplace_back(text); }
  };

  bool silent(int64_t pts) const {
    for (const silence& s : silences_)
      if (pts >= s.from && pts < s.to) return true;
    return false;
  }

  void arrive(int64_t until) {
    for (; next_sound_sample_ * 1000 / tone_rate <= until; next_sound_sample_ += tone_frame_samples) {
      lrk::av_frame_ptr f = tone_frame(next_sound_sample_);
      if (silent(f->pts)) continue;
      newest_sound_ = f->pts;
      cache_.add_sound(std::move(f));
    }
    for (; next_picture_ <= until; next_picture_ += picture_ms_) {
      cache_.add_picture(frame_with_pts(next_picture_));
      newest_picture_ = next_picture_;
    }
  }

  // A sound card: one buffer acknowledged per buffer's length of wall
  // clock; it runs dry when nothing is outstanding.
  void play_host_sound() {
    if (outstanding_.load() <= 0) {
      played_ms_ = 0;
      return;
    }
    played_ms_ += pass_ms;
    while (played_ms_ >= sound_frame_ms && outstanding_.load() > 0) {
      --outstanding_;
      played_ms_ -= sound_frame_ms;
    }
  }

  const int target_ms_;
  const std::vector<silence> silences_;
  const int64_t picture_ms_;
  int64_t now_ms_ = 0;
  int64_t next_sound_sample_ = 0;
  int64_t next_picture_ = 0;
  std::optional<int64_t> newest_sound_;
  std::optional<int64_t> newest_picture_;
  double played_ms_ = 0;

  frame_cache cache_;
  delivery_pacer pacer_;
  sink sink_;
  std::atomic<int32_t> outstanding_{0};
};

struct mode_case {
  const char* name;
  int target_ms;
};

void PrintTo(const mode_case& c, std::ostream* os) { *os << c.name; }

class sound_gap_test : public ::testing::TestWithParam<mode_case> {};

TEST_P(sound_gap_test, pictures_go_on_at_their_pace_when_the_sound_stops_and_rejoin_it_when_it_returns) {
  // 30 fps; the sound stops 4 s in and comes back 10 s in.
  const int target = GetParam().target_ms;
  room_simulation room(target, {{4000, 10000}});
  room.run_until(4000);
  const int64_t delay_before = room.delay_ms(2000, 4000);
  ASSERT_GT(room.pictures_between(2000, 4000), 55);

  room.run_until(10000);
  EXPECT_EQ(room.count(delivery_pacer::pictures_on_own_clock), 1);
  // No burst of held pictures at the switch (nine a 300 ms window at the
  // stream's pace), and then the stream's rate at a steady delay. Until
  // the switch they waited for the sound, at most the bound; live-edge
  // mode catches that up.
  EXPECT_LE(room.most_pictures_in(300, 4000, 10000), 12);
  EXPECT_NEAR(room.pictures_between(8000, 10000), 60, 3);
  const int64_t delay_silent = room.delay_ms(8000, 9000);
  EXPECT_NEAR(room.delay_ms(9000, 10000), delay_silent, 20);
  if (target > 0)
    EXPECT_NEAR(delay_silent, delay_before, 100);
  else
    EXPECT_LE(delay_silent - delay_before, missing_sound_bound_ms(false, delivery_pacer::sound_lead_ms));

  room.run_until(16000);
  EXPECT_EQ(room.count(delivery_pacer::pictures_follow_sound), 1);
  EXPECT_EQ(room.count(delivery_pacer::pictures_on_own_clock), 1);
  // Back with the sound, whose first frames are handed over as they come
  // (the player never times sound): the pictures reach it at one a pass at
  // most, and from then on follow it at the stream's rate.
  EXPECT_NEAR(room.pictures_between(14000, 16000), 60, 3);
  EXPECT_NEAR(room.pictures().back().pts, room.pacer().last_sound_pts() - delivery_pacer::sound_lead_ms, 40);
  if (target > 0) EXPECT_NEAR(room.delay_ms(14000, 16000), delay_before, 100);

  // Never a jump: each picture is the stream's next one.
  const auto& got = room.pictures();
  int skipped = 0;
  for (size_t i = 1; i < got.size(); ++i) skipped += got[i].pts - got[i - 1].pts > 34;
  EXPECT_EQ(skipped, 0);
}

TEST_P(sound_gap_test, sound_that_stops_and_starts_every_second_does_not_flip_the_clocks_on_every_pass) {
  std::vector<silence> silences;
  for (int64_t s = 2000; s < 12000; s += 1000) silences.push_back({s + 400, s + 1000});
  room_simulation room(GetParam().target_ms, silences);
  room.run_until(12000);
  // At most one switch each way per silence.
  EXPECT_LE(room.count(delivery_pacer::pictures_on_own_clock), 10);
  EXPECT_LE(room.count(delivery_pacer::pictures_follow_sound), 10);
  // And the picture never freezes for long: no second without pictures.
  for (int64_t t = 2000; t < 12000; t += 1000) EXPECT_GT(room.pictures_between(t, t + 1000), 5) << t;
}

TEST(sound_gap_rules_test, a_room_whose_sound_never_stops_keeps_following_it) {
  room_simulation room(0, {});
  room.run_until(6000);
  EXPECT_EQ(room.count(delivery_pacer::pictures_on_own_clock), 0);
  EXPECT_NEAR(room.pictures().back().pts, room.pacer().last_sound_pts() - delivery_pacer::sound_lead_ms, 40);
}

TEST_P(sound_gap_test, an_announced_sound_that_never_comes_leaves_the_pictures_on_their_own_clock) {
  room_simulation room(GetParam().target_ms, {{0, 1000000}});
  room.run_until(6000);
  EXPECT_EQ(room.count(delivery_pacer::pictures_on_own_clock), 1);
  EXPECT_NEAR(room.pictures_between(3000, 6000), 90, 3);
  EXPECT_EQ(room.pictures().front().pts, 0) << "from the first picture on";
}

INSTANTIATE_TEST_SUITE_P(modes, sound_gap_test,
                         ::testing::Values(mode_case{"default_pacing", 0}, mode_case{"live_edge_300", 300}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
