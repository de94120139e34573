// The tally host_room prints of a room's outages, from the statuses a host
// hears and the pictures captured in between, over a fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "castbay/live_av_capture.h"
#include "outage_tally.h"

namespace {

using namespace std::chrono_literals;

// A status (or, with code -1, a captured picture) at a time in ms.
struct event {
  // The status code of the event, or picture to mark a captured picture.
  int code;
  // The time of the event, in milliseconds from the clock's zero. Pictures are passed without it.
  int at_ms;
};
// A code no status is given in these cases, used to mark a picture.
constexpr int picture = -1;

// One scripted room, with the figures expected when the tally is read at end_ms.
struct tally_case {
  std::string name;
  std::vector<event> events;
  int end_ms;
  int outages;
  int offline_ms;
  int dropped;
  bool offline_now;
  bool gave_up;
};

void PrintTo(const tally_case& c, std::ostream* out) { *out << c.name; }

class outage_tallies : public ::testing::TestWithParam<tally_case> {};

// on_picture takes no time, so a picture counts as dropped or not only by where it falls among the
// statuses.
TEST_P(outage_tallies, count_outages_time_offline_and_pictures_dropped) {
  const tally_case& c = GetParam();
  const outage_tally::clock::time_point zero{};
  outage_tally tally;
  for (const event& e : c.events) {
    if (e.code == picture)
      tally.on_picture();
    else
      tally.on_status(e.code, zero + std::chrono::milliseconds(e.at_ms));
  }
  const outage_tally::figures f = tally.at(zero + std::chrono::milliseconds(c.end_ms));
  EXPECT_EQ(f.outages, c.outages);
  EXPECT_EQ(f.offline.count(), c.offline_ms);
  EXPECT_EQ(f.pictures_dropped, static_cast<std::uint64_t>(c.dropped));
  EXPECT_EQ(f.offline_now, c.offline_now);
  EXPECT_EQ(f.gave_up, c.gave_up);
}

// Short names keep the rows of events below readable.
constexpr int video = castbay_status_video_refused;
constexpr int audio = castbay_status_audio_refused;
constexpr int trying = castbay_status_reconnecting;
constexpr int back = castbay_status_reconnected;
constexpr int gave_up = castbay_status_gave_up;

// In one_outage_and_back, the outage runs from video refused at 100 to reconnected at 3100, giving
// 3000 ms offline, and the two pictures at 133 and 166 fall inside it, so 2 are dropped. In
// two_outages_add_up, 500 + 700 = 1200 ms. An outage still open at the end counts up to end_ms:
// 4000 − 1000 = 3000. A refusal with no reconnecting status also opens one: 1200 − 200 = 1000.
// After gave_up it never closes: 301000 − 0 = 301000. A reconnected status that no outage preceded
// changes nothing.
INSTANTIATE_TEST_SUITE_P(
    rooms, outage_tallies,
    ::testing::Values(
        tally_case{"no_outage", {{picture, 0}, {picture, 33}}, 1000, 0, 0, 0, false, false},
        tally_case{"one_outage_and_back",
                   {{picture, 0}, {video, 100}, {trying, 100}, {picture, 133}, {picture, 166},
                    {back, 3100}, {picture, 3133}},
                   5000, 1, 3000, 2, false, false},
        tally_case{"two_outages_add_up",
                   {{audio, 0}, {trying, 0}, {back, 500}, {video, 1000}, {trying, 1000},
                    {picture, 1200}, {back, 1700}},
                   9000, 2, 1200, 1, false, false},
        tally_case{"still_offline_counts_until_now",
                   {{video, 1000}, {trying, 1000}, {picture, 1500}}, 4000, 1, 3000, 1, true, false},
        tally_case{"reconnecting_off_is_one_open_outage",
                   {{audio, 200}, {picture, 300}, {picture, 333}}, 1200, 1, 1000, 2, true, false},
        tally_case{"given_up_stays_offline",
                   {{video, 0}, {trying, 0}, {gave_up, 300000}, {picture, 300100}}, 301000, 1,
                   301000, 1, true, true},
        tally_case{"a_stray_reconnected_ends_nothing", {{back, 10}}, 100, 0, 0, 0, false, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
