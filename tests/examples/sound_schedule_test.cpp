// The schedule of the example hosts' sound card of no hardware, on a fake
// clock: buffers play back to back for their exact durations, a card thread
// that wakes up late acknowledges what is due by then without moving the
// schedule, and only a queue that ran dry starts it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sound_schedule.h"

namespace {

using std::chrono::microseconds;
using time_point = sound_schedule::time_point;

constexpr int rate = 44100;
constexpr int64_t buffer_frames = 1024;  // 23219.95 us at 44.1 kHz

int64_t us_of(int64_t frames) { return frames * 1000000 / rate; }

struct arrival {
  int64_t at_us;
  int count;  // buffers of buffer_frames arriving together
};

struct schedule_case {
  const char* name;
  std::vector<arrival> arrivals;
  std::vector<int64_t> lateness_us;  // how late the card thread wakes, in turn
  // The arrivals that find the card idle: each begins a run of buffers
  // played back to back.
  std::vector<size_t> runs_begin_at;
};

void PrintTo(const schedule_case& c, std::ostream* os) { *os << c.name; }

class sound_schedule_test : public ::testing::TestWithParam<schedule_case> {};

// The card thread: sleeps until the oldest buffer is due (or a buffer
// arrives), wakes up late by the case's amounts, and acknowledges all that
// has played by then.
TEST_P(sound_schedule_test, acknowledgements_keep_the_buffers_total_duration) {
  const schedule_case& c = GetParam();
  const time_point t0{};
  sound_schedule schedule(rate);
  std::vector<time_point> ends, acks;
  int64_t now_us = 0;
  size_t next_arrival = 0, wake = 0;
  int64_t worst_lateness = 0;
  for (int64_t l : c.lateness_us) worst_lateness = std::max(worst_lateness, l);
  int total = 0;
  for (const arrival& a : c.arrivals) total += a.count;

  for (int step = 0; static_cast<int>(acks.size()) < total; ++step) {
    ASSERT_LT(step, 100000) << "the card never got through its buffers";
    const auto due = schedule.next_due();
    // The clock counts whole microseconds: the first one not before the end.
    const int64_t wake_us =
        due ? ((*due - t0).count() + 999) / 1000 + c.lateness_us[wake % c.lateness_us.size()] : INT64_MAX;
    if (next_arrival < c.arrivals.size() && c.arrivals[next_arrival].at_us <= wake_us) {
      now_us = c.arrivals[next_arrival].at_us;
      for (int i = 0; i < c.arrivals[next_arrival].count; ++i)
        ends.push_back(schedule.queue(buffer_frames, t0 + microseconds(now_us)));
      ++next_arrival;
      continue;
    }
    ASSERT_NE(wake_us, INT64_MAX) << "nothing left to wait for";
    now_us = wake_us;
    ++wake;
    const int played = schedule.take_played(t0 + microseconds(now_us));
    for (int i = 0; i < played; ++i) acks.push_back(t0 + microseconds(now_us));
  }

  // Each run of buffers plays back to back from the arrival that began it.
  size_t buffer = 0, run_first_buffer = 0;
  int64_t run_start_us = 0;
  for (size_t a = 0; a < c.arrivals.size(); ++a) {
    if (std::find(c.runs_begin_at.begin(), c.runs_begin_at.end(), a) != c.runs_begin_at.end()) {
      run_first_buffer = buffer;
      run_start_us = c.arrivals[a].at_us;
    }
    for (int i = 0; i < c.arrivals[a].count; ++i, ++buffer) {
      const int64_t played_frames = static_cast<int64_t>(buffer - run_first_buffer + 1) * buffer_frames;
      EXPECT_NEAR((ends[buffer] - t0).count() / 1000.0, run_start_us + us_of(played_frames), 1.0)
          << "buffer " << buffer;
      // Acknowledged once played, never later than the latest wake-up.
      EXPECT_GE(acks[buffer], ends[buffer]) << "buffer " << buffer;
      EXPECT_LE((acks[buffer] - ends[buffer]).count() / 1000, worst_lateness) << "buffer " << buffer;
    }
  }
  EXPECT_EQ(schedule.pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    cases, sound_schedule_test,
    ::testing::Values(
        schedule_case{"on_time", {{0, 200}}, {0}, {0}},
        // A thread 5 ms late at every wake-up: a schedule restarted at each
        // late wake-up would end a whole second (200 x 5 ms) late.
        schedule_case{"every_wake_up_5_ms_late", {{0, 200}}, {5000}, {0}},
        // Now and then 80 ms late: the buffers due meanwhile go at once.
        schedule_case{"now_and_then_80_ms_late", {{0, 200}}, {0, 0, 80000, 1000, 0, 3000}, {0}},
        // Buffers that keep arriving while it plays join the same run.
        schedule_case{"arriving_while_playing",
                      {{0, 10}, {100000, 5}, {200000, 5}, {300000, 5}, {400000, 5}},
                      {2000, 7000},
                      {0}},
        // A queue that ran dry: the next buffer starts a new run at its arrival.
        schedule_case{"ran_dry_then_restarts_at_the_arrival",
                      {{0, 10}, {900000, 10}, {2000000, 3}},
                      {4000},
                      {0, 1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(sound_schedule, a_buffer_arriving_as_the_card_runs_dry_continues_and_clearing_starts_afresh) {
  sound_schedule schedule(rate);
  const time_point t0{};
  const time_point first = schedule.queue(rate / 2, t0);
  EXPECT_EQ(first, t0 + std::chrono::milliseconds(500));
  EXPECT_EQ(schedule.queue(rate / 2, first), t0 + std::chrono::seconds(1));
  EXPECT_EQ(schedule.end(), t0 + std::chrono::seconds(1));
  EXPECT_EQ(schedule.take_played(t0 + std::chrono::milliseconds(999)), 1);

  schedule.clear();
  EXPECT_FALSE(schedule.next_due().has_value());
  const time_point later = t0 + std::chrono::milliseconds(400);  // before the old run's end
  EXPECT_EQ(schedule.queue(rate, later), later + std::chrono::seconds(1)) << "a new run";
}

TEST(sound_schedule, a_new_rate_plays_right_after_what_is_queued) {
  sound_schedule schedule(rate);
  const time_point t0{};
  schedule.queue(rate, t0);
  schedule.set_rate(48000);
  EXPECT_EQ(schedule.queue(24000, t0 + std::chrono::milliseconds(10)), t0 + std::chrono::milliseconds(1500));
  EXPECT_EQ(schedule.pending(), 2u) << "nothing queued was lost";
  schedule.set_rate(48000);
  EXPECT_EQ(schedule.queue(48000, t0 + std::chrono::milliseconds(20)), t0 + std::chrono::milliseconds(2500));
}

}  // namespace
