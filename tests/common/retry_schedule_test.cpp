// The timetable of attempts after a lost connection, over made-up outage
// times and jitter draws.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/retry_schedule.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
namespace schedule = lrk::retry_schedule;

struct wait_case {
  std::string name;
  milliseconds outage;
  milliseconds previous;
  milliseconds limit;
  double jitter;
  std::optional<milliseconds> wait;
};

void PrintTo(const wait_case& c, std::ostream* out) { *out << c.name; }

class retry_waits : public ::testing::TestWithParam<wait_case> {};

TEST_P(retry_waits, follow_the_timetable) {
  const wait_case& c = GetParam();
  EXPECT_EQ(schedule::next_wait(c.outage, c.previous, c.limit, c.jitter), c.wait);
}

constexpr milliseconds five_minutes = 300000ms;

INSTANTIATE_TEST_SUITE_P(
    timetable, retry_waits,
    ::testing::Values(
        wait_case{"first_attempt_soon", 0ms, 0ms, five_minutes, 0.7, 500ms},
        wait_case{"quick_for_ten_seconds", 9999ms, 500ms, five_minutes, 1.0, 500ms},
        wait_case{"then_half_as_long_again", 10000ms, 500ms, five_minutes, 0.0, 750ms},
        wait_case{"jitter_adds_at_most_a_tenth", 10000ms, 500ms, five_minutes, 1.0, 825ms},
        wait_case{"a_draw_out_of_range_is_clamped", 10000ms, 500ms, five_minutes, 7.0, 825ms},
        wait_case{"grows_from_the_last_wait", 20000ms, 2000ms, five_minutes, 0.0, 3000ms},
        wait_case{"capped_at_eight_seconds", 60000ms, 7000ms, five_minutes, 1.0, 8000ms},
        wait_case{"an_attempt_past_the_limit_is_not_made", 299800ms, 8000ms, five_minutes, 0.0,
                  std::nullopt},
        wait_case{"an_attempt_due_at_the_limit_is_made", 299250ms, 500ms, five_minutes, 0.0, 750ms},
        wait_case{"a_short_limit", 2600ms, 500ms, 3000ms, 0.0, std::nullopt},
        wait_case{"no_limit_no_attempt", 0ms, 0ms, 0ms, 0.0, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(retry_timetable, five_minutes_of_outage_take_few_attempts_and_never_stop_early) {
  milliseconds outage{0};
  milliseconds previous{0};
  int attempts = 0;
  while (const std::optional<milliseconds> wait =
             schedule::next_wait(outage, previous, five_minutes, 0.5)) {
    EXPECT_GE(*wait, previous < 500ms ? 500ms : std::min(previous, 8000ms));
    outage += *wait;
    previous = *wait;
    ++attempts;
  }
  EXPECT_GT(outage, five_minutes - 8000ms) << "gave up well before the limit";
  EXPECT_LE(outage, five_minutes);
  EXPECT_LT(attempts, 20 + 50) << "twenty quick ones, then no more than one per 8 s cap";
}

}  // namespace
