// How the camera and the microphone stamp their samples, on the scripted
// platform: by default the arrival since each device's start, pictures
// 100 ms later; in low-latency mode the moment of capture the platform
// gives, on one time line for both devices, so that a picture and the sound
// captured with it carry the same time.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "fake_devices.h"

using namespace capture_test;
using namespace capture_platform;

namespace {

// A room's two devices, started `apart` ms after one another (the camera
// first, as host_room does), stamping as `low_latency` says.
struct started_room {
  started_room(bool low_latency, std::int64_t apart) {
    stamp_by_capture_time(low_latency, fake.camera(), fake.microphone());
    start(apart);
  }
  void start(std::int64_t apart) {
    EXPECT_EQ(fake.camera().open_device(L""), 0);
    EXPECT_EQ(fake.camera().start_capture(), 0);
    fake.platform->advance(apart);
    EXPECT_EQ(fake.microphone().open_device(L""), 0);
    EXPECT_EQ(fake.microphone().start_capture(), 0);
  }
  void stop() {
    fake.microphone().stop_capture();
    fake.camera().stop_capture();
  }
  scripted::graph_probe camera() { return fake.running(device_category::video_input); }
  scripted::graph_probe microphone() { return fake.running(device_category::audio_input); }
  std::int64_t picture_time() { return fake.camera().get_capture_data().start_time; }
  std::int64_t sound_time() { return fake.microphone().get_capture_data().start_time; }

  fake_devices fake;
};

struct stamping_case {
  const char* name;
  bool low_latency;
  // Both captured 30 ms before they arrive, 1000 ms after the camera's start.
  std::int64_t picture;
  std::int64_t sound;
};

void PrintTo(const stamping_case& c, std::ostream* out) { *out << c.name; }

class stamping : public ::testing::TestWithParam<stamping_case> {};

TEST_P(stamping, a_picture_and_sound_captured_together) {
  const stamping_case& c = GetParam();
  started_room room(c.low_latency, 60);
  const std::int64_t camera_start = room.fake.platform->tick_count() - 60;
  room.fake.platform->set_tick(camera_start + 1030);
  const std::int64_t captured = camera_start + 1000;
  ASSERT_TRUE(room.camera().deliver({1}, captured));
  ASSERT_TRUE(room.microphone().deliver({1, 2, 3, 4}, captured));
  capture_data picture = room.fake.camera().get_capture_data();
  EXPECT_EQ(picture.start_time, c.picture);
  EXPECT_EQ(picture.end_time, picture.start_time);
  EXPECT_EQ(room.sound_time(), c.sound);
}

INSTANTIATE_TEST_SUITE_P(
    modes, stamping,
    ::testing::Values(
        // Each device's arrival since its own start (the microphone's 60 ms
        // later), and 100 ms more for the picture: what the capture time says
        // is not looked at.
        stamping_case{"by_arrival_by_default", false, 1030 + 100, 1030 - 60},
        stamping_case{"by_capture_time_with_low_latency", true, 1000, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(low_latency_stamping, a_sample_without_capture_time_counts_as_captured_on_arrival) {
  started_room room(true, 20);
  room.fake.platform->advance(480);
  ASSERT_TRUE(room.camera().deliver({1}));
  ASSERT_TRUE(room.microphone().deliver({1, 2}));
  EXPECT_EQ(room.picture_time(), 500);
  EXPECT_EQ(room.sound_time(), 500);
}

TEST(low_latency_stamping, capture_before_the_start_is_stamped_at_the_start) {
  started_room room(true, 0);
  const std::int64_t start = room.fake.platform->tick_count();
  ASSERT_TRUE(room.camera().deliver({1}, start - 15));
  ASSERT_TRUE(room.camera().deliver({2}, start + 5));
  EXPECT_EQ(room.picture_time(), 0);
  EXPECT_EQ(room.picture_time(), 5);
}

TEST(low_latency_stamping, takes_effect_at_the_next_start_and_each_room_counts_from_its_own) {
  started_room room(false, 10);
  // Switched on mid-room: this room goes on by arrival.
  stamp_by_capture_time(true, room.fake.camera(), room.fake.microphone());
  room.fake.platform->advance(90);
  const std::int64_t now = room.fake.platform->tick_count();
  ASSERT_TRUE(room.camera().deliver({1}, now - 40));
  EXPECT_EQ(room.picture_time(), 100 + 100);
  room.stop();

  room.fake.platform->advance(5000);
  room.start(25);
  const std::int64_t camera_start = room.fake.platform->tick_count() - 25;
  room.fake.platform->advance(300);
  ASSERT_TRUE(room.camera().deliver({1}, camera_start + 200));
  ASSERT_TRUE(room.microphone().deliver({1, 2}, camera_start + 200));
  EXPECT_EQ(room.picture_time(), 200);
  EXPECT_EQ(room.sound_time(), 200);
  room.stop();

  // And off again from the room after.
  stamp_by_capture_time(false, room.fake.camera(), room.fake.microphone());
  room.start(0);
  room.fake.platform->advance(40);
  ASSERT_TRUE(room.camera().deliver({1}, room.fake.platform->tick_count() - 40));
  EXPECT_EQ(room.picture_time(), 140);
}

}  // namespace
