// Cameras whose modes reach the host converted on the streaming thread: the
// built-in MJPG camera's JPEG decoded to YUY2 at each of its sizes (the bars
// upright, the mark moving, the capture time still readable), its JPEG as it
// is when that is asked for, and a board camera's NV12 converted, played by
// videotestsrc behind caps as such a camera reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <set>

#include "graph_steps.h"
#include "pattern_checks.h"
#include "picture_checks.h"
#include "platform/gstreamer/builtin_devices.h"
#include "platform/gstreamer/converted_modes.h"
#include "platform/gstreamer/gst_capture_source.h"

namespace {

using namespace capture_platform;
using namespace capture_platform::gstreamer;
using namespace capture_gst_test;
using namespace std::chrono_literals;

// The capability of a source with this layout and size, as listed.
std::optional<media_type> listed_capability(i_capture_source& source, media_subtype layout,
                                            int width, int height) {
  for (const media_type& type : capabilities_of(source))
    if (type.subtype == layout && type.width == width && type.height == height) return type;
  return std::nullopt;
}

struct size_row {
  int width;
  int height;
};

void PrintTo(const size_row& row, std::ostream* out) { *out << row.width << "x" << row.height; }

class mjpg_camera : public ::testing::TestWithParam<size_row> {};

TEST_P(mjpg_camera, delivers_decoded_yuy2_with_the_bars_upright_and_the_mark_moving) {
  const size_row row = GetParam();
  auto camera = make_test_mjpg_camera();
  // What the device logic sets: the listed capability, at 30 fps.
  std::optional<media_type> chosen =
      listed_capability(*camera, media_subtype::yuy2, row.width, row.height);
  ASSERT_TRUE(chosen);
  ASSERT_EQ(conversion_of(*chosen), conversion::decode_jpeg);
  chosen->avg_time_per_frame = 333333;
  ASSERT_EQ(camera->set_format(*chosen), ok);
  const capture_run run = capture_for(camera, 1500ms, 8);
  ASSERT_EQ(run.failed_step, "");

  const auto offered = run.sink->offered_types();
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(describe(offered[0]), describe(*chosen));

  const auto samples = run.sink->samples();
  ASSERT_GE(samples.size(), 4u);
  std::set<int> mark_columns;
  int timed_frames = 0;
  for (const auto& sample : samples) {
    ASSERT_EQ(sample.size, frame_bytes(media_subtype::yuy2, row.width, row.height));
    if (sample.bytes.empty()) continue;
    // Upright: the bars at the top, left to right, in the top half's rows.
    for (int y : {row.height / 8, row.height / 4, row.height / 2 - 1})
      EXPECT_EQ(bar_colours(sample.bytes, media_subtype::yuy2, row.width, row.height, y),
                smpte_bar_colours())
          << "row " << y;
    const int column = mark_column(sample.bytes, media_subtype::yuy2, row.width, row.height);
    EXPECT_GE(column, 0);
    mark_columns.insert(column);
    if (strip_time(sample.bytes, media_subtype::yuy2, row.width, row.height)) ++timed_frames;
  }
  std::printf("[ measured ] %zu frames in 1.5 s\n", samples.size());
  const int kept = static_cast<int>(std::min<std::size_t>(samples.size(), 8));
  EXPECT_GT(static_cast<int>(mark_columns.size()), kept / 2) << "the mark does not move";
  EXPECT_EQ(timed_frames, kept) << "the capture time does not survive JPEG";
  EXPECT_EQ(run.sink->failure_count(), 0);
  EXPECT_EQ(run.sink->late_calls(), 0);
}

INSTANTIATE_TEST_SUITE_P(sizes, mjpg_camera,
                         ::testing::Values(size_row{640, 480}, size_row{1280, 720},
                                           size_row{1920, 1080}));

TEST(mjpg_camera, delivers_its_jpeg_as_it_is_when_mjpg_is_asked_for) {
  auto camera = make_test_mjpg_camera();
  std::optional<media_type> jpeg = listed_capability(*camera, media_subtype::mjpg, 1280, 720);
  ASSERT_TRUE(jpeg);
  ASSERT_EQ(camera->set_format(*jpeg), ok);
  const capture_run run = capture_for(camera, 1000ms, 4);
  ASSERT_EQ(run.failed_step, "");
  const auto samples = run.sink->samples();
  ASSERT_GE(samples.size(), 2u);
  for (const auto& sample : samples) {
    if (sample.bytes.empty()) continue;
    ASSERT_GT(sample.bytes.size(), 4u);
    // One whole JPEG picture each: start and end of image markers, far
    // smaller than the raw picture.
    EXPECT_EQ(sample.bytes[0], 0xFF);
    EXPECT_EQ(sample.bytes[1], 0xD8);
    EXPECT_EQ(sample.bytes[sample.bytes.size() - 2], 0xFF);
    EXPECT_EQ(sample.bytes[sample.bytes.size() - 1], 0xD9);
    EXPECT_LT(sample.size, frame_bytes(media_subtype::yuy2, 1280, 720) / 4);
  }
}

// A board camera that offers only NV12: its own mode as bytes, and YUY2
// converted, which it delivers unless told otherwise.
TEST(converted_camera, a_board_cameras_nv12_arrives_as_yuy2_with_the_bars_upright) {
  auto camera = make_camera_source({"videotestsrc", {{"is-live", "true"}}},
                                   "video/x-raw, format=(string)NV12, width=(int)640, "
                                   "height=(int)480, framerate=(fraction){ 30/1, 15/1 }");
  ASSERT_EQ(capabilities_of(*camera).size(), 2u);
  media_type current;
  ASSERT_EQ(camera->current_format(&current), ok);
  EXPECT_EQ(describe(current), "YUY2 640x480");
  EXPECT_EQ(conversion_of(current), conversion::convert_raw);
  const capture_run run = capture_for(camera, 700ms, 4);
  ASSERT_EQ(run.failed_step, "");
  const auto samples = run.sink->samples();
  ASSERT_GE(samples.size(), 4u);
  for (const auto& sample : samples) {
    ASSERT_EQ(sample.size, frame_bytes(media_subtype::yuy2, 640, 480));
    if (!sample.bytes.empty()) expect_pattern(sample.bytes, media_subtype::yuy2, 640, 480);
  }
}

}  // namespace
