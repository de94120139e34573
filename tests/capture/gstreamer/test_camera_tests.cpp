// The test-pattern camera through the real pipeline: frames of the chosen
// size and layout at the rate asked for, upright as the host expects them,
// the bars untouched in the top half and the mark moving below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <set>

#include "graph_steps.h"
#include "pattern_checks.h"
#include "platform/gstreamer/builtin_devices.h"
#include "time_strip/time_strip.h"

namespace {

using namespace capture_platform;
using namespace capture_platform::gstreamer;
using namespace capture_gst_test;
using namespace std::chrono_literals;

struct camera_row {
  std::optional<media_subtype> layout;  // none: the camera's current format
  int width;
  int height;
  double fps;
};

void PrintTo(const camera_row& row, std::ostream* out) {
  *out << (row.layout ? describe(make_video_type(*row.layout, row.width, row.height, 0))
                      : std::string("current format"))
       << " at " << row.fps << " fps";
}

class test_camera : public ::testing::TestWithParam<camera_row> {};

// The luma of the green bar as BT.601 gives it in limited range:
// 16 + 128.553 = 145; BT.709 would give 16 + 156.629 = 173. The encoder's
// stream says BT.601 at every size, so the camera delivers that at every size.
TEST(test_camera_colours, yuy2_is_bt601_at_every_size) {
  for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1280, 720}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    auto camera = make_test_pattern_camera();
    ASSERT_EQ(camera->set_format(make_video_type(media_subtype::yuy2, width, height, 333333)), ok);
    const capture_run run = capture_until(camera, 3, 10s);
    ASSERT_EQ(run.failed_step, "");
    const auto samples = run.sink->samples();
    ASSERT_FALSE(samples.empty());
    const std::vector<std::uint8_t>& frame = samples.back().bytes;
    ASSERT_EQ(frame.size(), static_cast<std::size_t>(width) * height * 2);
    // Top fifth, middle of the fourth of seven bars; Y is every other byte.
    const std::size_t x = static_cast<std::size_t>(width) * 7 / 14;
    const std::size_t y = static_cast<std::size_t>(height) / 5;
    const int luma = frame[(y * width + (x & ~std::size_t{1})) * 2];
    EXPECT_NEAR(luma, 145, 6);
  }
}

TEST_P(test_camera, delivers_upright_bars_and_a_moving_mark_at_the_rate_asked_for) {
  const camera_row row = GetParam();
  auto camera = make_test_pattern_camera();
  const media_subtype layout = row.layout.value_or(media_subtype::rgb24);
  if (row.layout) {
    ASSERT_EQ(camera->set_format(make_video_type(layout, row.width, row.height,
                                                 static_cast<std::int64_t>(1e7 / row.fps))),
              ok);
  }
  // About 1.2 s of pictures, however long a loaded machine takes to make them.
  const capture_run run = capture_until(camera, std::max(12, static_cast<int>(row.fps * 1.2)), 20s);
  ASSERT_EQ(run.failed_step, "");

  // The sink was asked to take exactly what arrives.
  const auto offered = run.sink->offered_types();
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].subtype, layout);
  EXPECT_EQ(offered[0].width, row.width);
  EXPECT_EQ(offered[0].height, row.height);

  const auto samples = run.sink->samples();
  ASSERT_GE(samples.size(), 12u);
  expect_rate(run, row.fps);
  std::set<int> mark_columns;
  std::vector<std::uint32_t> capture_times;
  for (const auto& sample : samples) {
    if (sample.bytes.empty()) continue;
    expect_pattern(sample.bytes, layout, row.width, row.height);
    const int column = mark_column(sample.bytes, layout, row.width, row.height);
    EXPECT_GE(column, 0);
    mark_columns.insert(column);
    const auto captured = strip_time(sample.bytes, layout, row.width, row.height);
    ASSERT_TRUE(captured) << "every frame carries its capture time";
    capture_times.push_back(*captured);
  }
  EXPECT_GT(mark_columns.size(), samples.size() / 2) << "the mark does not move";
  // The strip holds this machine's monotonic clock when each frame was made.
  for (std::size_t i = 1; i < capture_times.size(); ++i)
    EXPECT_GT(time_strip::elapsed_ms(capture_times[i], capture_times[i - 1]), 0) << "frame " << i;
  const double spacing = time_strip::elapsed_ms(capture_times.back(), capture_times.front()) /
                         static_cast<double>(capture_times.size() - 1);
  EXPECT_NEAR(spacing, 1000.0 / row.fps, 200.0 / row.fps);
  const std::int32_t age = time_strip::elapsed_ms(time_strip::clock_ms(), capture_times.back());
  EXPECT_GE(age, 0);
  EXPECT_LT(age, 5000);
  std::printf("[ measured ] %.2f fps for %.0f asked, stop took %lld ms\n", arrival_rate(samples),
              row.fps, static_cast<long long>(run.stop_time.count()));
  EXPECT_EQ(run.sink->failure_count(), 0);
  EXPECT_EQ(run.sink->late_calls(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    layouts_sizes_and_rates, test_camera,
    ::testing::Values(camera_row{std::nullopt, 320, 240, 30.0},
                      camera_row{media_subtype::yuy2, 320, 240, 15.0},
                      camera_row{media_subtype::yuy2, 640, 480, 30.0},
                      camera_row{media_subtype::rgb24, 640, 480, 50.0},
                      camera_row{media_subtype::yuy2, 1280, 720, 10.0},
                      camera_row{media_subtype::rgb24, 1280, 720, 25.0}));

// Sizes whose rows GStreamer pads (RGB24 rows are padded to 4 bytes, YUY2
// to whole pixel pairs) or that barely hold a picture: the sink's single
// copy must write exactly the packed frame, no more, and nothing sheared.
TEST(test_camera, copies_awkward_sizes_into_packed_rows) {
  const std::vector<std::pair<int, int>> sizes{{321, 241}, {426, 240}, {641, 479},
                                               {17, 9},    {2, 2},     {1, 1}};
  for (media_subtype layout : {media_subtype::rgb24, media_subtype::yuy2}) {
    for (const auto& [width, height] : sizes) {
      SCOPED_TRACE(describe(make_video_type(layout, width, height, 0)));
      auto camera = make_test_pattern_camera();
      ASSERT_EQ(camera->set_format(make_video_type(layout, width, height, 166666)), ok);
      auto sink = std::make_shared<recording_sink>(3);
      auto platform = make_system_platform();
      built_graph built = build_graph(*platform, camera, sink);
      ASSERT_EQ(built.failed_step, "");
      EXPECT_TRUE(sink->wait_for_samples(3, 3s));
      built.graph->stop();
      for (const auto& sample : sink->samples()) {
        EXPECT_EQ(sample.size, frame_bytes(layout, width, height));
        if (!sample.bytes.empty()) expect_pattern(sample.bytes, layout, width, height);
      }
    }
  }
}

}  // namespace
