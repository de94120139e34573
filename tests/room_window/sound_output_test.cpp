// room_window's sound output acknowledges each buffer once it has been
// heard, never before: at the pace of a real sound server (the private
// PulseAudio daemon, whose null sink plays in real time) and, with no
// server, of the clock. A discarded playback is never acknowledged.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "pulse_server.h"
#include "sound_output.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr int channels = 2, sample_rate = 44100;
constexpr auto buffer_duration = 50ms;
// 50 ms of 16-bit stereo at 44.1 kHz.
const std::vector<unsigned char> buffer(sample_rate / 20 * channels * 2, 0);

struct output_case {
  const char* name;
  bool sound_server;
};

class sound_output_test : public testing::TestWithParam<output_case> {
 protected:
  void SetUp() override {
    if (GetParam().sound_server) {
      server_ = std::make_unique<lrk::test::pulse_server>();
      server_->use_in_this_process();
    } else {
      lrk::test::use_no_sound_server();
    }
  }

  static bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = clock_type::now() + limit;
    while (!done() && clock_type::now() < deadline) std::this_thread::sleep_for(5ms);
    return done();
  }

  std::unique_ptr<lrk::test::pulse_server> server_;
};

TEST_P(sound_output_test, acknowledges_each_buffer_once_heard) {
  std::atomic<int> heard{0};
  sound_output output([&] { ++heard; });
  output.set_format(channels, sample_rate);
  constexpr int buffers = 40;  // two seconds of sound, queued at once
  const auto start = clock_type::now();
  for (int i = 0; i < buffers; ++i) output.queue(buffer.data(), static_cast<int>(buffer.size()));

  // From the first buffer heard on (the test server's null sink takes up
  // to two seconds to start consuming), the rest is heard at the pace it
  // plays, never earlier, and all of it, to the last buffer.
  ASSERT_TRUE(wait_for([&] { return heard > 0; }, 4s)) << "the output does not play";
  const auto first = clock_type::now();
  const int at_first = heard;
  EXPECT_GE(first - start, buffer_duration) << "a buffer was acknowledged before it had played";
  std::this_thread::sleep_until(first + 1s);
  const int one_second_on = heard;
  EXPECT_LE(one_second_on - at_first, 1s / buffer_duration + 1);
  EXPECT_GE(one_second_on - at_first, 1s / buffer_duration / 2);

  ASSERT_TRUE(wait_for([&] { return heard == buffers; }, 4s)) << heard << " of " << buffers << " heard";
  EXPECT_GE(clock_type::now() - first, (buffers - at_first) * buffer_duration - 150ms);
  EXPECT_EQ(output.buffers_played(), static_cast<std::uint64_t>(buffers));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(heard, buffers) << "a buffer was acknowledged twice";

  if (GetParam().sound_server)
    EXPECT_EQ(output.device_name(), "PulseAudio at " + server_->address());
  else
    EXPECT_EQ(output.device_name().rfind("no sound server", 0), 0u) << output.device_name();
}

TEST_P(sound_output_test, never_acknowledges_a_discarded_playback) {
  std::atomic<int> heard{0};
  sound_output output([&] { ++heard; });
  output.set_format(channels, sample_rate);
  for (int i = 0; i < 20; ++i) output.queue(buffer.data(), static_cast<int>(buffer.size()));
  ASSERT_TRUE(wait_for([&] { return heard >= 2; }, 5s));
  output.discard();
  const int at_discard = heard;
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(heard, at_discard);

  // The next playback, in another format, is heard in full.
  output.set_format(1, 48000);
  const std::vector<unsigned char> mono(48000 / 20 * 2, 0);
  for (int i = 0; i < 5; ++i) output.queue(mono.data(), static_cast<int>(mono.size()));
  EXPECT_TRUE(wait_for([&] { return heard == at_discard + 5; }, 3s)) << heard - at_discard << " of 5 heard";
}

INSTANTIATE_TEST_SUITE_P(devices, sound_output_test,
                         testing::Values(output_case{"sound_server", true}, output_case{"no_sound_server", false}),
                         [](const testing::TestParamInfo<output_case>& info) { return info.param.name; });

}  // namespace
