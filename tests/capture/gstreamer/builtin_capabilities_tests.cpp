// The built-in devices as a host sees them before anything runs: their
// names, their capabilities in the listed order, and what they deliver
// when no format is set.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "castbay/live_av_capture.h"
#include "graph_steps.h"
#include "platform/gstreamer/builtin_devices.h"
#include "platform/gstreamer/converted_modes.h"

namespace {

using namespace capture_platform;
using namespace capture_platform::gstreamer;
using capture_gst_test::capabilities_of;

// Checks the camera's six capabilities in listed order: at 320x240 RGB24 comes before YUY2, while
// at 640x480 and 1280x720 YUY2 comes first.
TEST(builtin_devices, camera_lists_rgb24_first_at_320x240_and_yuy2_first_above) {
  // One expected capability; bits is the bit count that goes with the layout, 24 for RGB24 and 16
  // for YUY2.
  struct row {
    media_subtype subtype;
    int width;
    int height;
    int bits;
  };
  const std::vector<row> expected{
      {media_subtype::rgb24, 320, 240, 24}, {media_subtype::yuy2, 320, 240, 16},
      {media_subtype::yuy2, 640, 480, 16},  {media_subtype::rgb24, 640, 480, 24},
      {media_subtype::yuy2, 1280, 720, 16}, {media_subtype::rgb24, 1280, 720, 24}};
  auto camera = make_test_pattern_camera();
  int count = 0;
  ASSERT_EQ(camera->capability_count(&count), ok);
  ASSERT_EQ(count, static_cast<int>(expected.size()));
  // Every video capability must carry the video-info format block and the same frame interval,
  // 333333; only layout and size differ from row to row.
  for (int i = 0; i < count; ++i) {
    media_type type;
    ASSERT_EQ(camera->capability(i, &type), ok);
    SCOPED_TRACE(describe(type));
    EXPECT_EQ(type.format, format_type::video_info);
    EXPECT_EQ(type.format_size, video_info_block_size);
    EXPECT_EQ(type.subtype, expected[i].subtype);
    EXPECT_EQ(type.width, expected[i].width);
    EXPECT_EQ(type.height, expected[i].height);
    EXPECT_EQ(type.bit_count, expected[i].bits);
    EXPECT_EQ(type.avg_time_per_frame, 333333);
  }
  media_type none;
  // Indices outside 0 to count-1 on either side must give a negative result rather than a
  // capability.
  EXPECT_LT(camera->capability(count, &none), 0);
  EXPECT_LT(camera->capability(-1, &none), 0);
}

TEST(builtin_devices, microphone_lists_cd_stereo_16_bit_first) {
  auto microphone = make_test_tone_microphone();
  int count = 0;
  ASSERT_EQ(microphone->capability_count(&count), ok);
  // Two rates times two channel counts times two sample sizes gives the eight capabilities.
  ASSERT_EQ(count, 8);
  std::vector<std::tuple<int, int, int>> listed;
  for (int i = 0; i < count; ++i) {
    media_type type;
    ASSERT_EQ(microphone->capability(i, &type), ok);
    EXPECT_EQ(type.format, format_type::wave_format_ex);
    EXPECT_EQ(type.subtype, media_subtype::pcm);
    EXPECT_EQ(type.format_size, wave_format_block_size);
    // Block alignment is the bytes in one frame of samples: 2 channels at 16 bits gives 4, and 1
    // channel at 8 bits gives 1.
    EXPECT_EQ(type.block_align, type.channels * type.bits_per_sample / 8);
    listed.emplace_back(type.samples_per_sec, type.channels, type.bits_per_sample);
  }
  // Rate is the outer order, then channels from two down to one, then bits from 16 down to 8, so
  // CD stereo 16 bit comes first.
  const std::vector<std::tuple<int, int, int>> expected{
      {44100, 2, 16}, {44100, 2, 8}, {44100, 1, 16}, {44100, 1, 8},
      {48000, 2, 16}, {48000, 2, 8}, {48000, 1, 16}, {48000, 1, 8}};
  EXPECT_EQ(listed, expected);
}

TEST(builtin_devices, current_format_is_the_first_capability_until_one_is_set) {
  auto camera = make_test_pattern_camera();
  media_type current;
  ASSERT_EQ(camera->current_format(&current), ok);
  // With nothing set, the current format matches capability 0 from the list checked above.
  EXPECT_EQ(describe(current), "RGB24 320x240");
  media_type chosen;
  ASSERT_EQ(camera->capability(2, &chosen), ok);
  // The interval is changed before set_format, so the check at the end shows that the device keeps
  // the caller's interval and not the listed 333333.
  chosen.avg_time_per_frame = 666666;
  ASSERT_EQ(camera->set_format(chosen), ok);
  ASSERT_EQ(camera->current_format(&current), ok);
  EXPECT_EQ(describe(current), "YUY2 640x480");
  EXPECT_EQ(current.avg_time_per_frame, 666666);

  auto microphone = make_test_tone_microphone();
  ASSERT_EQ(microphone->current_format(&current), ok);
  EXPECT_EQ(describe(current), "PCM 2 ch 44100 Hz 16 bit");
  // This is the last of the eight listed microphone formats, so any listed entry is accepted and
  // not only the first.
  EXPECT_EQ(microphone->set_format(make_pcm_type(1, 48000, 8)), ok);
  ASSERT_EQ(microphone->current_format(&current), ok);
  EXPECT_EQ(describe(current), "PCM 1 ch 48000 Hz 8 bit");
}

TEST(builtin_devices, formats_they_cannot_make_are_refused) {
  auto camera = make_test_pattern_camera();
  // A sound type, a layout the camera does not list, and a zero width are each refused with a
  // negative result.
  EXPECT_LT(camera->set_format(make_pcm_type(2, 44100, 16)), 0);
  EXPECT_LT(camera->set_format(make_video_type(media_subtype::mjpg, 640, 480, 333333)), 0);
  EXPECT_LT(camera->set_format(make_video_type(media_subtype::yuy2, 0, 480, 333333)), 0);
  // The camera refuses any buffer size suggestion, while the microphone below refuses 0 and
  // accepts 4096.
  EXPECT_LT(camera->suggest_buffer_size(4096), 0);
  // Any size in either layout is a test pattern too.
  EXPECT_EQ(camera->set_format(make_video_type(media_subtype::rgb24, 321, 241, 333333)), ok);

  auto microphone = make_test_tone_microphone();
  // 22050 Hz is not one of the microphone's two rates, so it is refused even though the channels
  // and bits match a listed format.
  EXPECT_LT(microphone->set_format(make_pcm_type(2, 22050, 16)), 0);
  EXPECT_LT(microphone->set_format(make_video_type(media_subtype::yuy2, 640, 480, 333333)), 0);
  EXPECT_LT(microphone->suggest_buffer_size(0), 0);
  EXPECT_EQ(microphone->suggest_buffer_size(4096), ok);
}

TEST(builtin_devices, are_listed_last_under_their_fixed_names) {
  auto platform = make_system_platform();
  struct builtin {
    const wchar_t* path;
    const wchar_t* name;
  };
  struct row {
    device_category category;
    std::vector<builtin> last;  // the category's last devices, in order
  };
  // The test-pattern camera before the MJPG one: on a machine without
  // cameras an empty device name opens the first device listed.
  const std::vector<row> rows{
      {device_category::video_input,
       {{castbay_test_camera_path, castbay_test_camera_name},
        {castbay_test_mjpg_camera_path, castbay_test_mjpg_camera_name}}},
      {device_category::audio_input, {{castbay_test_microphone_path, castbay_test_microphone_name}}},
  };
  // Each row names only the built-in devices expected at the end of the category's list, so real
  // devices listed earlier do not affect the test.
  for (const row& r : rows) {
    std::vector<std::shared_ptr<i_device_moniker>> devices;
    ASSERT_EQ(platform->enumerate(r.category, &devices), ok);
    // This assertion also keeps the unsigned subtraction below from wrapping around.
    ASSERT_GE(devices.size(), r.last.size());
    // With no sound server to ask, the built-in microphone is the only one.
    if (r.category == device_category::audio_input) {
      EXPECT_EQ(devices.size(), 1u);
    }
    // Index of the first built-in device: with five cameras and two built-ins, first is 3.
    const std::size_t first = devices.size() - r.last.size();
    for (std::size_t i = 0; i < r.last.size(); ++i) {
      const auto& device = devices[first + i];
      std::wstring path, name;
      ASSERT_EQ(device->display_name(&path), ok);
      ASSERT_EQ(device->friendly_name(&name), ok);
      EXPECT_EQ(path, r.last[i].path);
      EXPECT_EQ(name, r.last[i].name);
      std::shared_ptr<i_capture_source> source;
      EXPECT_EQ(device->bind(&source), ok);
      // The null check comes first, so a failed bind shows up as a failed expectation instead of a
      // crash.
      EXPECT_TRUE(source && source->has_output());
    }
  }
}

// The MJPG camera offers its three sizes as JPEG, then as YUY2 decoded, and
// delivers decoded 640x480 YUY2 until told otherwise.
TEST(builtin_devices, mjpg_camera_lists_jpeg_then_the_same_sizes_decoded) {
  // The camera lists the three JPEG sizes first and then the same sizes as decoded YUY2, six in
  // all.
  auto camera = make_test_mjpg_camera();
  const std::vector<std::tuple<media_subtype, int, int, conversion>> expected{
      {media_subtype::mjpg, 640, 480, conversion::none},
      {media_subtype::mjpg, 1280, 720, conversion::none},
      {media_subtype::mjpg, 1920, 1080, conversion::none},
      {media_subtype::yuy2, 640, 480, conversion::decode_jpeg},
      {media_subtype::yuy2, 1280, 720, conversion::decode_jpeg},
      {media_subtype::yuy2, 1920, 1080, conversion::decode_jpeg}};
  const auto listed = capabilities_of(*camera);
  ASSERT_EQ(listed.size(), expected.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const media_type& type = listed[i];
    SCOPED_TRACE(describe(type));
    // conversion_of separates each JPEG entry from its decoded YUY2 twin, which shares the same
    // size and rate.
    EXPECT_EQ(std::make_tuple(type.subtype, type.width, type.height, conversion_of(type)),
              expected[i]);
    EXPECT_EQ(type.avg_time_per_frame, 333333);  // up to 30 fps
  }
  media_type current;
  ASSERT_EQ(camera->current_format(&current), ok);
  // The default is capability 3, the first decoded mode, and not capability 0 as with the
  // test-pattern camera.
  EXPECT_EQ(describe(current), "YUY2 640x480");
  EXPECT_EQ(conversion_of(current), conversion::decode_jpeg);
  // Only its own sizes, in either form; no RGB24.
  EXPECT_LT(camera->set_format(make_video_type(media_subtype::yuy2, 320, 240, 333333)), 0);
  EXPECT_LT(camera->set_format(make_video_type(media_subtype::rgb24, 1280, 720, 333333)), 0);
  // A YUY2 type built here without the device's caps is still taken as a JPEG decode, as the next
  // check confirms.
  EXPECT_EQ(camera->set_format(make_video_type(media_subtype::yuy2, 1920, 1080, 333333)), ok);
  ASSERT_EQ(camera->current_format(&current), ok);
  EXPECT_EQ(conversion_of(current), conversion::decode_jpeg);
  // The JPEG form of a listed size is accepted as well as the decoded form.
  EXPECT_EQ(camera->set_format(make_video_type(media_subtype::mjpg, 1280, 720, 333333)), ok);
}

}  // namespace
