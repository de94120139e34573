// When the built-in devices' samples were captured, as the GStreamer
// platform tells the sink: the camera's frames on the monotonic clock its
// strip carries, no later than the strip says, a whole number of frame
// intervals apart; the microphone's buffers a whole number of buffer
// lengths apart, with the tone marks at the moments of the capture clock
// those times put them.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "graph_steps.h"
#include "lip_sync.h"
#include "platform/gstreamer/builtin_devices.h"
#include "platform/gstreamer/gst_capture_source.h"
#include "time_strip/time_strip.h"

namespace {

using namespace capture_platform;
using namespace capture_platform::gstreamer;
using namespace std::chrono_literals;

struct timed_sample {
  std::optional<std::int64_t> tick;
  std::vector<std::uint8_t> bytes;
};

class timing_sink : public i_sample_sink {
 public:
  bool check_media_type(const media_type&) override { return true; }
  void receive(const i_media_sample& sample) override {
    timed_sample got{sample.capture_tick(),
                     std::vector<std::uint8_t>(static_cast<std::size_t>(sample.actual_data_length()))};
    if (!got.bytes.empty()) sample.copy_to(got.bytes.data());
    std::lock_guard lock(mutex_);
    samples_.push_back(std::move(got));
    changed_.notify_all();
  }
  void device_failed(const std::string&) override {}

  bool wait_for(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return samples_.size() >= count; });
  }
  std::vector<timed_sample> samples() {
    std::lock_guard lock(mutex_);
    return samples_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<timed_sample> samples_;
};

std::vector<timed_sample> capture(std::shared_ptr<gst_capture_source> source, std::size_t count) {
  auto sink = std::make_shared<timing_sink>();
  auto platform = make_system_platform();
  capture_gst_test::built_graph built = capture_gst_test::build_graph(*platform, source, sink);
  EXPECT_EQ(built.failed_step, "");
  if (built.failed_step.empty()) {
    EXPECT_TRUE(sink->wait_for(count, 20s));
  }
  if (built.graph) built.graph->stop();
  return sink->samples();
}

// Each step between capture times is a whole number (at least one) of
// `interval_ms`, within the millisecond the ticks are rounded to: samples
// the sink was too slow for are dropped whole, never moved.
void expect_whole_steps(const std::vector<std::int64_t>& ticks, double interval_ms) {
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    const double step = static_cast<double>(ticks[i] - ticks[i - 1]);
    const double intervals = std::max(1.0, std::round(step / interval_ms));
    EXPECT_NEAR(step, intervals * interval_ms, 1.01) << "sample " << i;
  }
}

TEST(capture_time, test_camera_frames_are_captured_when_their_strip_says) {
  auto camera = make_test_pattern_camera();
  ASSERT_EQ(camera->set_format(make_video_type(media_subtype::rgb24, 320, 240, 10'000'000 / 30)), ok);
  const std::vector<timed_sample> samples = capture(camera, 20);
  ASSERT_GE(samples.size(), 20u);
  std::vector<std::int64_t> ticks;
  for (const timed_sample& s : samples) {
    ASSERT_TRUE(s.tick) << "a frame without its capture time";
    const std::optional<std::uint32_t> strip = time_strip::read_bottom_up_bgr24(s.bytes.data(), 320, 240);
    ASSERT_TRUE(strip);
    // The strip is painted as the frame leaves the source, once the
    // pipeline's clock reached the frame's time: never before it.
    const std::int32_t painted_after =
        time_strip::elapsed_ms(*strip, static_cast<std::uint32_t>(*s.tick));
    EXPECT_GE(painted_after, 0);
    EXPECT_LT(painted_after, 1000);
    ticks.push_back(*s.tick);
  }
  expect_whole_steps(ticks, 1000.0 / 30);
}

TEST(capture_time, test_microphone_marks_its_tone_at_the_capture_times_of_its_buffers) {
  constexpr int rate = 44100, channels = 2, frames_per_buffer = 1024;
  auto microphone = make_test_tone_microphone();
  ASSERT_EQ(microphone->set_format(make_pcm_type(channels, rate, 16)), ok);
  ASSERT_EQ(microphone->suggest_buffer_size(frames_per_buffer * channels * 2), ok);
  // About 1.3 s: two whole pairs of turns at least.
  const std::vector<timed_sample> samples = capture(microphone, 56);
  ASSERT_GE(samples.size(), 56u);

  std::vector<std::int64_t> ticks;
  for (const timed_sample& s : samples) {
    ASSERT_TRUE(s.tick) << "a buffer without its capture time";
    ticks.push_back(*s.tick);
  }
  expect_whole_steps(ticks, frames_per_buffer * 1000.0 / rate);

  // The marks read from the sound as captured, up to the first dropped buffer.
  tone_mark_reader reader(rate, channels);
  std::size_t read = 0;
  for (; read < samples.size(); ++read) {
    if (read > 0 && ticks[read] - ticks[read - 1] > 30) break;
    std::vector<std::int16_t> pcm(samples[read].bytes.size() / 2);
    std::memcpy(pcm.data(), samples[read].bytes.data(), pcm.size() * 2);
    reader.on_sound(pcm.data(), pcm.size() / channels);
  }
  ASSERT_GE(read, 52u) << "buffers dropped early in the run";
  ASSERT_GE(reader.marks().size(), 4u);
  for (const tone_mark_reader::mark& m : reader.marks()) {
    const double captured_ms = static_cast<double>(ticks[0]) + m.frame * 1000.0 / rate;
    double in_second = std::fmod(captured_ms - m.ms_in_second, 1000.0);
    if (in_second > 500) in_second -= 1000;
    if (in_second < -500) in_second += 1000;
    EXPECT_NEAR(in_second, 0.0, 2.0) << "mark for " << m.ms_in_second << " ms at frame " << m.frame;
  }
}

}  // namespace
