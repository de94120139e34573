// A host that switches its microphone off mid-room and on again, watched by
// vidlark in both of its pacings: the pictures must go on while no sound
// comes, and follow the sound again once it is back. The test camera draws
// each picture's capture time into it; the sound's capture time is where
// the microphone came back plus the sound delivered since.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "live_room.h"
#include "time_strip/time_strip.h"

using namespace capture_test;
using namespace std::chrono_literals;

namespace {

constexpr int rate = 44100;

// A picture as the watcher got it.
struct watched_picture {
  std::uint32_t arrived_ms;
  std::optional<std::uint32_t> captured_ms;  // none if its strip did not read
  std::uint64_t sound_frames;                // sound delivered before it
};

struct mute_case {
  const char* name;
  bool low_latency_host;
  int latency_target_ms;
};

void PrintTo(const mute_case& c, std::ostream* os) { *os << c.name; }

class muted_room : public ::testing::TestWithParam<mute_case> {
 protected:
  lrk::test::host_options watcher_options() {
    lrk::test::host_options options;
    options.on_picture = [this](lrk::test::host_record& r, const unsigned char* data) {
      const watched_picture p{time_strip::clock_ms(),
                              time_strip::read_bottom_up_bgr24(data, r.width, r.height), r.sound_frames};
      std::lock_guard<std::mutex> lock(mutex_);
      pictures_.push_back(p);
    };
    return options;
  }

  std::vector<watched_picture> pictures() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pictures_;
  }

  // Pictures that arrived in [from, to) of the strip's clock.
  std::vector<watched_picture> arrived(std::uint32_t from, std::uint32_t to) {
    std::vector<watched_picture> in;
    for (const watched_picture& p : pictures())
      if (time_strip::elapsed_ms(p.arrived_ms, from) >= 0 && time_strip::elapsed_ms(to, p.arrived_ms) > 0)
        in.push_back(p);
    return in;
  }

  std::mutex mutex_;
  std::vector<watched_picture> pictures_;
};

// Every picture's strip read (so it was upright: the strip is at the
// bottom) and the capture times rose.
void expect_upright_and_in_order(const std::vector<watched_picture>& got) {
  int unread = 0, out_of_order = 0;
  std::optional<std::uint32_t> last;
  for (const watched_picture& p : got) {
    if (!p.captured_ms) {
      ++unread;
      continue;
    }
    if (last && time_strip::elapsed_ms(*p.captured_ms, *last) <= 0) ++out_of_order;
    last = p.captured_ms;
  }
  EXPECT_EQ(unread, 0) << "of " << got.size();
  EXPECT_EQ(out_of_order, 0) << "of " << got.size();
}

TEST_P(muted_room, pictures_go_on_while_the_microphone_is_off_and_follow_the_sound_when_it_is_back) {
  const mute_case& c = GetParam();
  live_room room;
  room.manager.set_video_param(320, 240, 30);
  room.manager.set_audio_param(rate, 16, 2, 64000);
  ASSERT_EQ(room.manager.set_low_latency(c.low_latency_host), 0);
  ASSERT_EQ(room.open("muted"), castbay_room_ok);
  ASSERT_TRUE(eventually([&] { return !room.host.video_frame_sizes().empty(); }, 5s));

  room_player player(watcher_options(), c.latency_target_ms);
  const auto record = player.record();
  ASSERT_EQ(player.play(room.url()), vidlark_play_ok);
  ASSERT_TRUE(player.wait_for(60, rate * 2, 20s));

  room.manager.enable_audio(false);
  const std::uint32_t off = time_strip::clock_ms();
  std::this_thread::sleep_for(7s);
  // From four seconds after the switch (the pictures waited for the sound
  // still on its way, then for the bound): at least half the room's 30 a
  // second.
  const std::vector<watched_picture> muted = arrived(off + 4000, off + 7000);
  EXPECT_GE(muted.size(), 45u) << "the picture froze without sound";
  expect_upright_and_in_order(muted);
  EXPECT_EQ(record->count_logs_starting("pictures on their own clock"), 1);

  const std::uint64_t sound_before_on = record->read([&] { return record->sound_frames; });
  room.manager.enable_audio(true);
  const std::uint32_t on = time_strip::clock_ms();
  ASSERT_TRUE(record->wait_for([&] { return record->sound_frames > sound_before_on + rate * 8; }, 20s))
      << "the sound did not come back";
  EXPECT_EQ(record->count_logs_starting("pictures follow the sound again"), 1);

  // In step again: from five seconds after the microphone came back (the
  // pictures reach the sound at most a picture interval a pass faster than
  // the stream), each picture's capture time against that of the sound
  // delivered with it. Pictures are due once the sound is 50 ms past them,
  // so they sit a little before it; a few buffers of the microphone and the
  // encoder's frame make up the rest.
  const std::vector<watched_picture> back = arrived(on + 5000, time_strip::clock_ms());
  ASSERT_GE(back.size(), 60u);
  expect_upright_and_in_order(back);
  std::vector<int> offsets;
  for (const watched_picture& p : back) {
    if (!p.captured_ms) continue;
    const double sound_ms = on + (p.sound_frames - sound_before_on) * 1000.0 / rate;
    offsets.push_back(static_cast<int>(static_cast<std::int64_t>(*p.captured_ms) - static_cast<std::int64_t>(sound_ms)));
  }
  ASSERT_FALSE(offsets.empty());
  std::sort(offsets.begin(), offsets.end());
  const int median = offsets[offsets.size() / 2];
  EXPECT_LE(std::abs(median), 200) << "pictures " << median << " ms from their sound";
  EXPECT_LE(offsets[offsets.size() * 9 / 10] - offsets[offsets.size() / 10], 200)
      << "the pictures drift against the sound";
}

INSTANTIATE_TEST_SUITE_P(pacings, muted_room,
                         ::testing::Values(mute_case{"default_pacing", false, 0},
                                           mute_case{"low_latency_at_300_ms", true, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
