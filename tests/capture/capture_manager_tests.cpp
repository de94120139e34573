// The manager's sequences on the scripted platform, with the real publisher
// writing a local file: every message in order and every result code of
// hosting, previewing and unhosting, the device list, the quality level,
// and what a room publishes when the flags or the formats change.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

#include "capture_results.h"
#include "eventually.h"
#include "fake_devices.h"
#include "manager/live_capture_manager.h"
#include "media_readback.h"
#include "readback_checks.h"
#include "synthetic_media.h"
#include "temp_dir.h"
#include "thread_refusals.h"

using namespace capture_test;
using namespace capture_platform;
using capture_platform::scripted::step;
using namespace std::chrono_literals;
using strings = std::vector<std::string>;

namespace {

constexpr int scripted_failure = -77;

const strings teardown = {"unhost room!", "capture data poll thread stopped!",
                          "audio capture stopped!", "video capture stopped!",
                          "rtmp publish service stopped!"};
const strings camera_opened = {"video cap device w:%d, h:%d, fps:%d",
                               "video cap device w:%d, h:%d, fps:%d",
                               "video cap device w:%d, h:%d, fps:%d",
                               "set output video format by w:%d, h:%d, fps=%d!",
                               "video capture device opened success!"};
const strings microphone_opened = {"audio cap device chn:%d, sps:%d, bps:%d",
                                   "audio cap device chn:%d, sps:%d, bps:%d",
                                   "audio cap device chn:%d, sps:%d, bps:%d",
                                   "audio cap device chn:%d, sps:%d, bps:%d",
                                   "set output audio format by chn:%d, sps:%d, bps=%d!",
                                   "aduio capture device opened success!"};

strings operator+(strings a, const strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A manager over the fake devices, telling a recording host.
struct fake_manager {
  std::shared_ptr<scripted::scripted_platform> platform = make_fake_platform();
  recording_callback host;
  live_capture_manager manager;

  explicit fake_manager(lrk::thread_launcher launch = lrk::system_threads())
      : manager(platform, std::move(launch)) {
    manager.set_callback(&host);
  }
  ~fake_manager() {
    platform->release_stops();
    manager.unhost_room();
  }
  scripted::graph_probe running(device_category category) {
    return running_graph(*platform, category);
  }
};

// A manager with both kinds requested: 320x240 at 30 fps, 44.1 kHz stereo.
struct room : fake_manager {
  lrk::test::temp_dir dir;
  std::string file = dir.file("room.flv");

  explicit room(bool video = true, bool audio = true, lrk::thread_launcher launch = lrk::system_threads())
      : fake_manager(std::move(launch)) {
    if (video) manager.set_video_param(320, 240, 30);
    if (audio) manager.set_audio_param(44100, 16, 2, 64000);
  }

  // Plays the streaming threads: `frames` video frames and the sound of the
  // same span in 4096-byte buffers, each taken by the poll thread before the
  // next, so that none is dropped.
  void feed(int frames, bool with_audio = true, AVSampleFormat sound = AV_SAMPLE_FMT_S16) {
    // Pictures of the size and layout the camera was set to.
    const std::optional<media_type> camera = running(device_category::video_input).connected_type();
    ASSERT_TRUE(camera);
    const AVPixelFormat layout =
        camera->subtype == media_subtype::rgb24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_YUYV422;
    for (int i = 0; i < frames; ++i) {
      platform->advance(33);
      const std::size_t seen = host.video_frame_sizes().size();
      ASSERT_TRUE(running(device_category::video_input)
                      .deliver(make_picture(layout, camera->width, camera->height, fed_++)));
      wait_until([&] { return host.video_frame_sizes().size() > seen; });
      if (with_audio && i % 3 != 2) {
        const std::size_t heard = host.audio_frame_sizes().size();
        ASSERT_TRUE(running(device_category::audio_input)
                        .deliver(make_tone(sound, 2, 44100, 1000, tone_at_, 1024)));
        tone_at_ += 1024;
        wait_until([&] { return host.audio_frame_sizes().size() > heard; });
      }
    }
  }

  template <typename Done>
  static void wait_until(Done done) {
    ASSERT_TRUE(lrk::test::eventually(done, 10s, 2ms));
  }

  int fed_ = 0;
  std::int64_t tone_at_ = 0;
};

capture_stats stats_of(live_capture_manager& manager) {
  capture_stats stats{};
  manager.access_stats(&stats);
  return stats;
}

TEST(host_room, runs_its_whole_sequence_and_publishes_both_streams) {
  room r;
  ASSERT_EQ(r.manager.host_room(r.file.c_str()), room_result::ok);
  const strings expected =
      strings{"host room!"} + camera_opened + microphone_opened +
      strings{"rtmp publisher parameters setted!",
                        "output context alloc success for rtmp publisher url:%s",
                        "avio_open success!", "video stream setted!", "audio stream setted!",
                        "stream head writed!", "rtmp publisher service open success!",
                        "audio record buffer set to:%d bytes", "video capture start!",
                        "audio capture start!", "capture data poll thread start!"};
  EXPECT_EQ(r.host.formats(0), expected);
  // Announced when negotiated, and the sound again when given to the publisher.
  EXPECT_EQ(r.host.notices(), (std::vector<format_notice>{
                                  {true, 320, 240, 16}, {false, 2, 44100, 16}, {false, 2, 44100, 16}}));
  EXPECT_EQ(r.running(device_category::audio_input).suggested_buffer_size(), 4096);

  const std::size_t before = r.host.lines().size();
  EXPECT_EQ(r.manager.host_room("elsewhere.flv"), room_result::ok) << "already running";
  EXPECT_EQ(r.host.lines().size(), before);

  r.feed(45);
  r.manager.unhost_room();
  EXPECT_EQ(state_formats(r.host, r.host.formats(0).size() - teardown.size()), teardown);
  const std::size_t after = r.host.lines().size();
  r.manager.unhost_room();
  r.manager.stop_preview();
  EXPECT_EQ(r.host.lines().size(), after) << "unhost and stop_preview on an idle manager log nothing";

  const media_readback file = read_media(r.file);
  ASSERT_TRUE(file.opened);
  EXPECT_EQ(file.stream_count, 2);
  ASSERT_TRUE(file.video && file.audio);
  EXPECT_EQ(file.video->codec_id, AV_CODEC_ID_H264);
  EXPECT_EQ(file.audio->codec_id, AV_CODEC_ID_AAC);
  EXPECT_EQ(file.of(AVMEDIA_TYPE_VIDEO).size(), 45u) << "every frame, none dropped";
  const auto pictures = decode_pictures(file);
  ASSERT_FALSE(pictures.empty());
  expect_upright(*pictures.back());
  EXPECT_NEAR(tone_frequency(decode_sound(file), 2, 44100), 1000.0, 10.0);
  // FLV keeps the rate in whole kbit/s.
  EXPECT_NEAR(file.video->bit_rate, 61440, 1000) << "320 x 240 at the default quality 0.8";
}

const strings publisher_opened = {"output context alloc success for rtmp publisher url:%s",
                                  "avio_open success!",
                                  "video stream setted!",
                                  "audio stream setted!",
                                  "stream head writed!",
                                  "rtmp publisher service open success!"};
const strings parameters_set = {"rtmp publisher parameters setted!"};

struct failure_case {
  const char* name;
  bool video, audio, with_address;
  std::function<void(scripted::scripted_platform&)> arrange;
  int code;
  strings messages;
};

void PrintTo(const failure_case& c, std::ostream* out) { *out << c.name; }

class host_failures : public ::testing::TestWithParam<failure_case> {};

TEST_P(host_failures, log_host_failed_tear_down_and_return_the_code) {
  const failure_case& c = GetParam();
  room r(c.video, c.audio);
  if (c.arrange) c.arrange(*r.platform);
  EXPECT_EQ(r.manager.host_room(c.with_address ? r.file.c_str() : nullptr), c.code);
  EXPECT_EQ(r.host.formats(0), c.messages + strings{"host failed!"} + teardown);
  EXPECT_TRUE(r.manager.idle());
  EXPECT_FALSE(r.platform->running_graph(device_category::video_input));
  EXPECT_FALSE(r.platform->running_graph(device_category::audio_input));
}

INSTANTIATE_TEST_SUITE_P(
    codes, host_failures,
    ::testing::Values(
        failure_case{"nothing_enabled", false, false, true, {}, room_result::nothing_enabled, {"host room!"}},
        failure_case{"video_open",
                     true, true, true,
                     [](auto& p) { p.fail(step::bind, scripted_failure, camera_path); },
                     room_result::video_open_failed,
                     {"host room!", "vcp_->open_device() failed!"}},
        failure_case{"audio_open",
                     true, true, true,
                     [](auto& p) { p.fail(step::bind, scripted_failure, microphone_path); },
                     room_result::audio_open_failed,
                     strings{"host room!"} + camera_opened + strings{"acp_->open_device() failed!"}},
        failure_case{"no_address_ever_given",
                     true, true, false, {},
                     room_result::publisher_open_failed,
                     strings{"host room!"} + camera_opened + microphone_opened + parameters_set +
                         strings{"rtmp_publisher->open_device() failed!"}},
        failure_case{"video_start",
                     true, true, true,
                     [](auto& p) { p.fail(step::run, scripted_failure, camera_path); },
                     room_result::video_start_failed,
                     strings{"host room!"} + camera_opened + microphone_opened + parameters_set +
                         publisher_opened +
                         strings{"audio record buffer set to:%d bytes", "vcp_->start_capture() failed!"}},
        failure_case{"audio_start",
                     true, true, true,
                     [](auto& p) { p.fail(step::run, scripted_failure, microphone_path); },
                     room_result::audio_start_failed,
                     strings{"host room!"} + camera_opened + microphone_opened + parameters_set +
                         publisher_opened +
                         strings{"audio record buffer set to:%d bytes", "video capture start!",
                                 "acp_->start_capture() failed!"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- devices without a format the library takes

struct unusable_case {
  const char* name;
  std::vector<media_type> camera;
  std::vector<media_type> microphone;
  strings opened;  // from opening both devices to the parameters set
  const char* why;
};

void PrintTo(const unusable_case& c, std::ostream* out) { *out << c.name; }

// A manager over one camera and one microphone of these formats.
struct odd_devices_room : room {
  explicit odd_devices_room(const unusable_case& c) : room(true, true) {
    platform->add_device(device_category::video_input, {L"odd:camera", L"Odd Camera", c.camera});
    platform->add_device(device_category::audio_input,
                         {L"odd:microphone", L"Odd Microphone", c.microphone});
    manager.set_device_names(L"odd:camera", L"odd:microphone");
  }
  // Whether the device's graph was ever connected (so ran, or was about to).
  bool ran(const std::wstring& path) const {
    for (std::size_t i = 0; i < platform->graph_count(); ++i)
      if (platform->graph(i).device_path() == path && platform->graph(i).connected()) return true;
    return false;
  }
};

const strings odd_microphone_opened = {"audio cap device chn:%d, sps:%d, bps:%d",
                                       "set output audio format by chn:%d, sps:%d, bps=%d!",
                                       "aduio capture device opened success!"};
const strings camera_without_format = {"no video cap device finded!",
                                       "video capture device opened success!"};
const char* no_video_format = "no usable video format: the camera offers neither YUY2 nor RGB24";

class unusable_formats : public ::testing::TestWithParam<unusable_case> {};

TEST_P(unusable_formats, fail_the_room_as_an_encoder_would_without_opening_the_address) {
  const unusable_case& c = GetParam();
  odd_devices_room r(c);
  EXPECT_EQ(r.manager.host_room(r.file.c_str()), room_result::publisher_open_failed);
  EXPECT_EQ(r.host.formats(0), (strings{"host room!"} + c.opened + parameters_set +
                                strings{c.why, "rtmp_publisher->open_device() failed!", "host failed!"} +
                                teardown));
  EXPECT_FALSE(std::filesystem::exists(r.file)) << "nothing was published";
  EXPECT_TRUE(r.manager.idle());
  EXPECT_FALSE(r.ran(L"odd:camera"));
  EXPECT_FALSE(r.ran(L"odd:microphone"));
}

TEST_P(unusable_formats, are_not_started_by_a_preview_which_then_fails) {
  const unusable_case& c = GetParam();
  odd_devices_room r(c);
  r.manager.preview();
  const strings& said = r.host.formats(0);
  EXPECT_EQ(std::count(said.begin(), said.end(), std::string(c.why)), 1);
  EXPECT_EQ(strings(said.end() - teardown.size() - 1, said.end()), strings{"preview failed!"} + teardown);
  EXPECT_TRUE(r.manager.idle());
  if (std::string(c.why) == no_video_format) {
    EXPECT_FALSE(r.ran(L"odd:camera")) << "a camera whose frames the host cannot take is not started";
    for (const format_notice& notice : r.host.notices())
      EXPECT_FALSE(notice.video) << "no picture format is announced";
  } else {
    EXPECT_FALSE(r.ran(L"odd:microphone"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    devices, unusable_formats,
    ::testing::Values(
        unusable_case{"mjpg_only_camera",
                      {make_video_type(media_subtype::mjpg, 640, 480, 333333),
                       make_video_type(media_subtype::mjpg, 1280, 720, 333333)},
                      {make_pcm_type(2, 44100, 16)},
                      camera_without_format + odd_microphone_opened,
                      no_video_format},
        // I420 and NV12 are of a layout the encoder is not given.
        unusable_case{"i420_only_camera",
                      {make_video_type(media_subtype::other, 640, 480, 333333)},
                      {make_pcm_type(2, 44100, 16)},
                      camera_without_format + odd_microphone_opened,
                      no_video_format},
        unusable_case{"twenty_four_bit_microphone",
                      {make_video_type(media_subtype::yuy2, 320, 240, 333333)},
                      {make_pcm_type(2, 44100, 24)},
                      strings{"video cap device w:%d, h:%d, fps:%d",
                              "set output video format by w:%d, h:%d, fps=%d!",
                              "video capture device opened success!",
                              "audio cap device chn:%d, sps:%d, bps:%d", "no audio cap device finded!",
                              "audio capture runs in the device's current format chn:%d, sps:%d, bps:%d",
                              "aduio capture device opened success!"},
                      "no usable audio format: the microphone's is unknown or not 8 or 16-bit PCM"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(host_room, a_null_address_reuses_the_previous_one) {
  room r;
  ASSERT_EQ(r.manager.host_room(r.file.c_str()), room_result::ok);
  r.manager.unhost_room();
  ASSERT_EQ(r.manager.host_room(nullptr), room_result::ok);
  r.manager.unhost_room();
  const strings opened = r.host.texts_starting("output context alloc success");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], "output context alloc success for rtmp publisher url:" + r.file);
}

TEST(host_room, the_streams_follow_the_flags_of_each_room) {
  room r;
  ASSERT_EQ(r.manager.host_room(r.file.c_str()), room_result::ok);
  r.feed(10);
  r.manager.unhost_room();
  EXPECT_EQ(read_media(r.file).stream_count, 2);

  r.manager.enable_audio(false);
  const std::size_t from = r.host.formats(0).size();
  ASSERT_EQ(r.manager.host_room(r.file.c_str()), room_result::ok);
  r.feed(10, false);
  r.manager.unhost_room();
  const media_readback file = read_media(r.file);
  EXPECT_EQ(file.stream_count, 1) << "no audio stream that would never get a packet";
  EXPECT_FALSE(file.audio);
  const strings second = state_formats(r.host, from);
  EXPECT_EQ(std::count(second.begin(), second.end(), "audio stream setted!"), 0);
  EXPECT_EQ(std::count(second.begin(), second.end(), "aduio capture device opened success!"), 0);
}

TEST(host_room, audio_disabled_mid_room_still_reaches_the_host) {
  room r;
  ASSERT_EQ(r.manager.host_room(r.file.c_str()), room_result::ok);
  r.feed(20);
  // The sender writes what was encoded on a thread of its own: the count
  // settles once the 14 buffers' sound is written.
  std::uint64_t published = 0;
  EXPECT_TRUE(lrk::test::eventually(
      [&] {
        const std::uint64_t now = stats_of(r.manager).audio_bytes;
        const bool settled = now > 0 && now == published;
        published = now;
        return settled;
      },
      10s, 200ms));
  r.manager.enable_audio(false);
  const std::size_t heard = r.host.audio_frame_sizes().size();
  r.feed(20);
  EXPECT_EQ(r.host.audio_frame_sizes().size(), heard + 14);
  EXPECT_TRUE(lrk::test::eventually([&] { return stats_of(r.manager).video_bytes > 0; }, 10s));
  EXPECT_EQ(stats_of(r.manager).audio_bytes, published);
}

// The link's figures reach a host of any age: a struct that ends early is
// filled as far as it goes, and nothing past it is touched.
TEST(link_stats, fill_only_what_the_hosts_struct_holds) {
  room r;
  EXPECT_EQ(r.manager.read_link_stats(nullptr), -1);
  castbay_link_stats stats{};
  stats.size = static_cast<int>(offsetof(castbay_link_stats, queue_ms));
  EXPECT_EQ(r.manager.read_link_stats(&stats), -1) << "too small for its first members";

  ASSERT_EQ(r.manager.host_room(r.file.c_str()), room_result::ok);
  r.feed(10);
  constexpr int untouched = -7;
  stats = castbay_link_stats{};
  stats.size = static_cast<int>(offsetof(castbay_link_stats, host_bit_rate));
  stats.host_bit_rate = untouched;
  stats.throughput = untouched;
  stats.dropped_pictures = untouched;
  ASSERT_EQ(r.manager.read_link_stats(&stats), 0);
  EXPECT_GT(stats.bit_rate, 0);
  EXPECT_EQ(stats.host_bit_rate, untouched);
  EXPECT_EQ(stats.throughput, untouched);
  EXPECT_EQ(stats.dropped_pictures, untouched);

  castbay_link_stats whole{};
  whole.size = sizeof whole;
  ASSERT_EQ(r.manager.read_link_stats(&whole), 0);
  EXPECT_EQ(whole.bit_rate, whole.host_bit_rate);
  EXPECT_EQ(whole.dropped_pictures, 0);
  EXPECT_GE(whole.congestion, 0.0f);
  EXPECT_LE(whole.congestion, 1.0f);
  r.manager.unhost_room();
  EXPECT_EQ(r.manager.set_adaptive_bitrate(2), -1);
  EXPECT_EQ(r.manager.set_adaptive_bitrate(0), 0);
}

TEST(host_room, a_microphone_without_the_requested_format_publishes_what_it_delivers) {
  room r(true, false);
  r.manager.set_audio_param(22050, 16, 2, 64000);
  ASSERT_EQ(r.manager.host_room(r.file.c_str()), room_result::ok);
  r.feed(20);
  r.manager.unhost_room();
  const media_readback file = read_media(r.file);
  ASSERT_TRUE(file.audio);
  EXPECT_EQ(file.audio->sample_rate, 44100);
  EXPECT_EQ(file.audio->ch_layout.nb_channels, 2);
  EXPECT_FALSE(r.host.texts_starting("audio capture runs in the device's current format").empty());
}

TEST(host_room, an_eight_bit_microphone_is_encoded_as_unsigned_eight_bit) {
  room r(true, false);
  r.manager.set_audio_param(44100, 8, 2, 64000);
  ASSERT_EQ(r.manager.host_room(r.file.c_str()), room_result::ok);
  EXPECT_EQ(r.running(device_category::audio_input).suggested_buffer_size(), 2048);
  r.feed(45, true, AV_SAMPLE_FMT_U8);
  r.manager.unhost_room();
  const media_readback file = read_media(r.file);
  ASSERT_TRUE(file.audio);
  EXPECT_NEAR(tone_frequency(decode_sound(file), 2, 44100), 1000.0, 10.0);
}

TEST(set_video_quality, floors_caps_and_takes_nan_as_the_floor) {
  struct {
    float level;
    std::int64_t bit_rate;
  } rows[] = {{5.0f, 19200},
              {std::numeric_limits<float>::quiet_NaN(), 19200},
              {40.0f, 76800},
              {1e30f, 768000}};
  for (const auto& row : rows) {
    room r;
    r.manager.set_video_quality(row.level);
    ASSERT_EQ(r.manager.host_room(r.file.c_str()), room_result::ok);
    r.feed(3);
    r.manager.unhost_room();
    const media_readback file = read_media(r.file);
    ASSERT_TRUE(file.video);
    EXPECT_NEAR(file.video->bit_rate, row.bit_rate, 1000) << row.level;
  }
}

// ---- values out of range

struct range_case {
  const char* name;
  int width, height, fps;
  int sample_rate, channels, bit_rate;
  strings clamped;               // the lines logged, in order
  std::int64_t camera_interval;  // the frame interval the camera is set to
  int published_fps;             // the rate the stream says it has
};

void PrintTo(const range_case& c, std::ostream* out) { *out << c.name; }

class clamped_params : public ::testing::TestWithParam<range_case> {};

TEST_P(clamped_params, are_held_to_their_ranges_and_the_room_still_publishes_both) {
  const range_case& c = GetParam();
  room r(false, false);
  r.manager.set_video_param(c.width, c.height, c.fps);
  r.manager.set_audio_param(c.sample_rate, 16, c.channels, c.bit_rate);
  strings clamped;
  for (const log_line& line : r.host.lines())
    if (line.format == "%s %d is out of range: clamped to %d") clamped.push_back(line.text);
  EXPECT_EQ(clamped, c.clamped);

  ASSERT_EQ(r.manager.host_room(r.file.c_str()), room_result::ok);
  const std::optional<media_type> camera = r.running(device_category::video_input).connected_type();
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera->avg_time_per_frame, c.camera_interval);
  r.feed(3);
  r.manager.unhost_room();
  const media_readback file = read_media(r.file);
  ASSERT_TRUE(file.video) << "video stays enabled after a clamped value";
  EXPECT_TRUE(file.audio);
  EXPECT_EQ(av_cmp_q(file.video_frame_rate, AVRational{c.published_fps, 1}), 0)
      << file.video_frame_rate.num << "/" << file.video_frame_rate.den;
}

constexpr int int_min = std::numeric_limits<int>::min();
constexpr int int_max = std::numeric_limits<int>::max();

INSTANTIATE_TEST_SUITE_P(
    absurd_values, clamped_params,
    ::testing::Values(
        range_case{"int_min", int_min, int_min, int_min, int_min, int_min, int_min,
                   {"video width -2147483648 is out of range: clamped to 1",
                    "video height -2147483648 is out of range: clamped to 1",
                    "frame rate -2147483648 is out of range: clamped to 1",
                    "sample rate -2147483648 is out of range: clamped to 8000",
                    "channels -2147483648 is out of range: clamped to 1",
                    "audio bit rate -2147483648 is out of range: clamped to 8000"},
                   10000000, 1},
        range_case{"int_max", int_max, int_max, int_max, int_max, int_max, int_max,
                   {"video width 2147483647 is out of range: clamped to 16384",
                    "video height 2147483647 is out of range: clamped to 16384",
                    "frame rate 2147483647 is out of range: clamped to 240",
                    "sample rate 2147483647 is out of range: clamped to 192000",
                    "channels 2147483647 is out of range: clamped to 8",
                    "audio bit rate 2147483647 is out of range: clamped to 512000"},
                   41666, 240},
        range_case{"minus_one", -1, -1, -1, -1, -1, -1,
                   {"video width -1 is out of range: clamped to 1",
                    "video height -1 is out of range: clamped to 1",
                    "frame rate -1 is out of range: clamped to 1",
                    "sample rate -1 is out of range: clamped to 8000",
                    "channels -1 is out of range: clamped to 1",
                    "audio bit rate -1 is out of range: clamped to 8000"},
                   10000000, 1},
        // A rate of 0 is the camera's default of 20 and is not clamped.
        range_case{"zero", 0, 0, 0, 0, 0, 0,
                   {"video width 0 is out of range: clamped to 1",
                    "video height 0 is out of range: clamped to 1",
                    "sample rate 0 is out of range: clamped to 8000",
                    "channels 0 is out of range: clamped to 1",
                    "audio bit rate 0 is out of range: clamped to 8000"},
                   500000, 20},
        range_case{"three_million_fps", 320, 240, 3'000'000, 44100, 2, 64000,
                   {"frame rate 3000000 is out of range: clamped to 240"}, 41666, 240},
        range_case{"upper_bounds_taken", 16384, 16384, 240, 192000, 8, 512000, {}, 41666, 240},
        range_case{"lower_bounds_taken", 1, 1, 1, 8000, 1, 8000, {}, 10000000, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A camera whose rate range has no upper end lists no frame interval; any
// requested rate still gives an interval the platform can take.
TEST(clamped_params, an_open_ended_rate_range_takes_the_highest_rate) {
  auto platform = std::make_shared<scripted::scripted_platform>();
  platform->add_device(device_category::video_input,
                       {L"open", L"open", {make_video_type(media_subtype::yuy2, 320, 240, 0)}});
  recording_callback host;
  live_capture_manager manager(platform);
  manager.set_callback(&host);
  manager.set_video_param(320, 240, int_max);
  manager.preview();
  ASSERT_TRUE(platform->running_graph(device_category::video_input));
  EXPECT_EQ(platform->running_graph(device_category::video_input)->connected_type()->avg_time_per_frame,
            41666);
  EXPECT_EQ(host.texts_starting("video cap device").front(), "video cap device w:320, h:240, fps:5");
  EXPECT_EQ(host.texts_starting("set output video format").front(),
            "set output video format by w:320, h:240, fps=240!");
  manager.stop_preview();
}

const strings preview_started = {"video capture start!", "audio capture start!",
                                 "capture data poll thread start!"};

TEST(preview, publishes_nothing_while_the_host_gets_every_frame) {
  room r;
  r.manager.preview();
  EXPECT_EQ(r.host.formats(0),
            strings{"host room!"} + camera_opened + microphone_opened + preview_started);
  r.feed(10);
  EXPECT_EQ(r.host.video_frame_sizes(), std::vector<int>(10, 320 * 240 * 2));
  EXPECT_EQ(r.host.audio_frame_sizes().size(), 7u);
  const capture_stats stats = stats_of(r.manager);
  EXPECT_EQ(stats.video_bytes + stats.audio_bytes + stats.video_frames, 0u);

  const std::size_t before = r.host.lines().size();
  r.manager.preview();
  EXPECT_EQ(r.host.lines().size(), before) << "a running manager starts nothing more";

  r.manager.stop_preview();
  EXPECT_EQ(state_formats(r.host, r.host.formats(0).size() - teardown.size()), teardown);
  EXPECT_TRUE(r.manager.idle());
}

TEST(preview, whose_only_kind_failed_to_open_starts_and_unhosts) {
  room r(true, false);
  r.platform->fail(step::bind, scripted_failure, camera_path);
  r.manager.preview();
  const strings expected = strings{"host room!", "vcp_->open_device() failed!",
                                   "capture data poll thread start!", "preview failed!"} +
                           teardown;
  EXPECT_EQ(r.host.formats(0), expected);
  EXPECT_TRUE(r.manager.idle());
}

TEST(preview, with_nothing_enabled_fails_without_teardown) {
  room r(false, false);
  r.manager.preview();
  EXPECT_EQ(r.host.formats(0), (strings{"host room!", "preview failed!"}));
}

struct preview_start_case {
  const char* name;
  bool audio;
  std::wstring failing;  // the device whose graph will not run
  strings messages;      // up to "preview failed!"
};

void PrintTo(const preview_start_case& c, std::ostream* out) { *out << c.name; }

class preview_start_failures : public ::testing::TestWithParam<preview_start_case> {};

// A device that fails to start keeps its kind's mark: the poll thread still
// starts, the preview is reported failed and everything is stopped again.
TEST_P(preview_start_failures, start_the_poll_thread_then_unhost) {
  const preview_start_case& c = GetParam();
  room r(true, c.audio);
  r.platform->fail(step::run, scripted_failure, c.failing);
  r.manager.preview();
  EXPECT_EQ(r.host.formats(0), c.messages + strings{"preview failed!"} + teardown);
  EXPECT_TRUE(r.manager.idle());
  EXPECT_FALSE(r.platform->running_graph(device_category::video_input));
  EXPECT_FALSE(r.platform->running_graph(device_category::audio_input));
  EXPECT_EQ(r.platform->live_graph_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    devices, preview_start_failures,
    ::testing::Values(
        preview_start_case{"camera", true, camera_path,
                           strings{"host room!"} + camera_opened + microphone_opened +
                               strings{"vcp_->start_capture() failed!", "audio capture start!",
                                       "capture data poll thread start!"}},
        preview_start_case{"microphone", true, microphone_path,
                           strings{"host room!"} + camera_opened + microphone_opened +
                               strings{"video capture start!", "acp_->start_capture() failed!",
                                       "capture data poll thread start!"}},
        preview_start_case{"the_only_device", false, camera_path,
                           strings{"host room!"} + camera_opened +
                               strings{"vcp_->start_capture() failed!",
                                       "capture data poll thread start!"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- no thread to be had

// Makes the first `threads` threads asked for, then none.
struct threadless_room : room {
  explicit threadless_room(int threads) : room(true, true, lrk::test::thread_refusals(threads + 1)) {}
};

TEST(no_thread, fails_host_room_with_its_code_and_stops_the_devices_on_the_host_thread) {
  threadless_room r(0);
  EXPECT_EQ(r.manager.host_room(r.file.c_str()), castbay_room_no_thread);
  const strings said = r.host.formats(0);
  ASSERT_GE(said.size(), teardown.size() + 3);
  EXPECT_EQ(strings(said.end() - teardown.size() - 3, said.end()),
            (strings{"audio capture start!", "capture data poll thread failed to start!",
                     "host failed!"} +
             teardown));
  EXPECT_TRUE(r.manager.idle());
  EXPECT_EQ(r.platform->live_graph_count(), 0u) << "both stopped without a thread to wait on";
}

TEST(no_thread, fails_a_preview_which_stops_its_devices) {
  threadless_room r(0);
  r.manager.preview();
  EXPECT_EQ(r.host.formats(0), (strings{"host room!"} + camera_opened + microphone_opened +
                                strings{"video capture start!", "audio capture start!",
                                        "capture data poll thread failed to start!",
                                        "preview failed!"} +
                                teardown));
  EXPECT_TRUE(r.manager.idle());
  EXPECT_EQ(r.platform->live_graph_count(), 0u);
}

TEST(no_thread, for_the_stops_of_a_running_room_they_run_to_their_end_on_the_host_thread) {
  threadless_room r(1);  // the poll thread, and no more
  ASSERT_EQ(r.manager.host_room(r.file.c_str()), room_result::ok);
  r.feed(5);
  r.manager.unhost_room();
  EXPECT_EQ(state_formats(r.host, r.host.formats(0).size() - teardown.size()), teardown);
  EXPECT_EQ(r.platform->live_graph_count(), 0u);
  EXPECT_EQ(read_media(r.file).of(AVMEDIA_TYPE_VIDEO).size(), 5u);
}

TEST(running_manager, host_room_and_preview_while_running_log_nothing) {
  room r;
  ASSERT_EQ(r.manager.host_room(r.file.c_str()), room_result::ok);
  const std::size_t before = r.host.lines().size();
  r.manager.preview();
  EXPECT_EQ(r.manager.host_room(r.file.c_str()), room_result::ok);
  EXPECT_EQ(r.host.lines().size(), before);
}

TEST(running_manager, unhost_returns_in_bounds_when_neither_device_will_stop) {
  room r;
  ASSERT_EQ(r.manager.host_room(r.file.c_str()), room_result::ok);
  r.feed(3);
  const scripted::graph_probe camera = r.running(device_category::video_input);
  const scripted::graph_probe microphone = r.running(device_category::audio_input);
  r.platform->hold_stops();
  const auto begin = std::chrono::steady_clock::now();
  r.manager.unhost_room();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  EXPECT_EQ(state_formats(r.host, r.host.formats(0).size() - teardown.size()), teardown);

  // Both graphs still stream, but nothing reaches the host any more.
  const std::size_t pictures = r.host.video_frame_sizes().size();
  const std::size_t sounds = r.host.audio_frame_sizes().size();
  EXPECT_TRUE(camera.deliver(make_picture(AV_PIX_FMT_YUYV422, 320, 240, 99)));
  EXPECT_TRUE(microphone.deliver(make_tone(AV_SAMPLE_FMT_S16, 2, 44100, 1000, 0, 1024)));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(r.host.video_frame_sizes().size(), pictures);
  EXPECT_EQ(r.host.audio_frame_sizes().size(), sounds);
  r.platform->release_stops();
}

TEST(running_manager, deleted_without_unhost_stops_its_devices_quietly) {
  auto platform = make_fake_platform();
  recording_callback host;
  lrk::test::temp_dir dir;
  auto manager = std::make_unique<live_capture_manager>(platform);
  manager->set_callback(&host);
  manager->set_video_param(320, 240, 30);
  manager->set_audio_param(44100, 16, 2, 64000);
  ASSERT_EQ(manager->host_room(dir.file("room.flv").c_str()), room_result::ok);
  const scripted::graph_probe camera = running_graph(*platform, device_category::video_input);
  const scripted::graph_probe microphone = running_graph(*platform, device_category::audio_input);
  const std::size_t lines = host.lines().size();
  manager.reset();
  EXPECT_FALSE(camera.running());
  EXPECT_FALSE(microphone.running());
  EXPECT_EQ(host.lines().size(), lines) << "the host is gone: nothing is said";
}

// A host callback whose picture call can be held, and that notes a picture
// handed to it after it was replaced.
class holding_callback : public recording_callback {
 public:
  void on_video_frame(unsigned char* data, int size) override {
    if (replaced_) ++late_calls_;
    entered_ = true;
    std::unique_lock lock(lock_);
    released_.wait(lock, [&] { return !holding_; });
    recording_callback::on_video_frame(data, size);
  }
  void release() {
    std::lock_guard lock(lock_);
    holding_ = false;
    released_.notify_all();
  }

  std::atomic<bool> entered_{false};
  std::atomic<bool> replaced_{false};
  std::atomic<int> late_calls_{0};

 private:
  std::mutex lock_;
  std::condition_variable released_;
  bool holding_ = true;
};

TEST(set_callback, waits_for_a_call_in_progress_so_the_old_object_may_be_deleted) {
  room r;
  auto old_host = std::make_unique<holding_callback>();
  r.manager.set_callback(old_host.get());
  r.manager.preview();
  ASSERT_TRUE(r.running(device_category::video_input)
                  .deliver(make_picture(AV_PIX_FMT_YUYV422, 320, 240, 1)));
  ASSERT_TRUE(lrk::test::eventually([&] { return old_host->entered_.load(); }, 10s));

  std::atomic<bool> returned{false};
  std::thread replacing([&] {
    r.manager.set_callback(&r.host);
    returned = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(returned) << "set_callback returned while the old object was in use";
  old_host->release();
  replacing.join();
  old_host->replaced_ = true;
  EXPECT_EQ(old_host->video_frame_sizes().size(), 1u);
  EXPECT_EQ(old_host->late_calls_, 0);
  old_host.reset();  // the host deletes it at once

  ASSERT_TRUE(r.running(device_category::video_input)
                  .deliver(make_picture(AV_PIX_FMT_YUYV422, 320, 240, 2)));
  EXPECT_TRUE(lrk::test::eventually([&] { return r.host.video_frame_sizes().size() == 1; }, 10s));
  r.manager.stop_preview();
}

// Plays the camera's streaming thread until the room has written `packets`
// more video packets; true when it did within the limit.
bool publish_until(room& r, std::uint64_t packets) {
  const std::uint64_t target = stats_of(r.manager).video_frames + packets;
  int frame = 1000;
  return lrk::test::eventually(
      [&] {
        r.platform->advance(33);
        r.running(device_category::video_input)
            .deliver(make_picture(AV_PIX_FMT_YUYV422, 320, 240, frame++));
        return stats_of(r.manager).video_frames >= target;
      },
      30s, 5ms);
}

TEST(no_callback, a_room_runs_its_whole_sequence_and_publishes) {
  room r(true, false);
  r.manager.set_callback(nullptr);
  ASSERT_EQ(r.manager.host_room(r.file.c_str()), room_result::ok);
  ASSERT_TRUE(publish_until(r, 10));
  r.manager.unhost_room();
  EXPECT_TRUE(r.host.lines().empty());
  EXPECT_TRUE(r.host.notices().empty());
  EXPECT_TRUE(r.host.video_frame_sizes().empty());
  const media_readback file = read_media(r.file);
  ASSERT_TRUE(file.video);
  EXPECT_GE(file.of(AVMEDIA_TYPE_VIDEO).size(), 10u);
  const auto pictures = decode_pictures(file);
  ASSERT_FALSE(pictures.empty());
  expect_upright(*pictures.back());
}

TEST(no_callback, removed_mid_room_the_room_goes_on_and_the_old_one_hears_nothing_more) {
  room r(true, false);
  ASSERT_EQ(r.manager.host_room(r.file.c_str()), room_result::ok);
  r.feed(5, false);
  r.manager.set_callback(nullptr);
  const std::size_t lines = r.host.lines().size();
  ASSERT_TRUE(publish_until(r, 10)) << "publishing goes on without a callback";
  r.manager.unhost_room();
  EXPECT_EQ(r.host.lines().size(), lines) << "not even the teardown's messages";
  EXPECT_EQ(r.host.video_frame_sizes().size(), 5u);
  EXPECT_GE(read_media(r.file).of(AVMEDIA_TYPE_VIDEO).size(), 15u);
}

TEST(added_operations, refuse_bad_values_and_take_good_ones_at_once) {
  room r;
  EXPECT_EQ(r.manager.set_reconnect(-1), -1);
  EXPECT_EQ(r.manager.set_reconnect(0), 0);
  EXPECT_EQ(r.manager.set_reconnect(30), 0);
  EXPECT_EQ(r.manager.set_low_latency(true), 0);
  ASSERT_EQ(r.manager.host_room(r.file.c_str()), 0);
  EXPECT_EQ(r.manager.set_reconnect(5), 0) << "mid-room";
  EXPECT_EQ(r.manager.set_reconnect(-5), -1) << "mid-room";
  r.feed(3);
  r.manager.unhost_room();
  EXPECT_EQ(r.host.statuses(), std::vector<int>{}) << "a file publishes without an outage";
}

TEST(list_devices, gives_names_and_paths_each_ending_in_two_nuls) {
  fake_manager fake;
  capture_device_list list{{L"kept", L"kept"}};
  EXPECT_EQ(fake.manager.list_devices(0, &list), 0);
  const std::wstring nuls(2, L'\0');
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1], std::make_pair(L"Fake Camera" + nuls, camera_path + nuls));
  EXPECT_EQ(list[2].second, second_camera_path + nuls);

  capture_device_list sound;
  EXPECT_EQ(fake.manager.list_devices(1, &sound), 0);
  ASSERT_EQ(sound.size(), 1u);
  EXPECT_EQ(sound[0].second, microphone_path + nuls);

  // A path copied from the list opens its device.
  fake.manager.set_device_names(list[2].second, sound[0].second);
  fake.manager.set_video_param(320, 240, 30);
  fake.manager.preview();
  EXPECT_EQ(fake.running(device_category::video_input).device_path(), second_camera_path);
}

TEST(list_devices, unreadable_names_empty_categories_and_failures) {
  fake_manager fake;
  fake.platform->fail(step::display_name, scripted_failure, camera_path);
  fake.platform->fail(step::friendly_name, scripted_failure, second_camera_path);
  capture_device_list list;
  EXPECT_EQ(fake.manager.list_devices(0, &list), 0);
  ASSERT_EQ(list.size(), 1u) << "a device without a path is skipped";
  EXPECT_EQ(list[0].first, L"") << "a device without a name keeps an empty name";

  auto empty = std::make_shared<scripted::scripted_platform>();
  live_capture_manager manager(empty);
  capture_device_list untouched{{L"a", L"b"}};
  EXPECT_EQ(manager.list_devices(1, &untouched), 1);
  EXPECT_EQ(untouched.size(), 1u);

  empty->fail(step::enumerate, scripted_failure);
  EXPECT_EQ(manager.list_devices(0, &untouched), scripted_failure);
  EXPECT_EQ(untouched.size(), 1u);
}

}  // namespace
