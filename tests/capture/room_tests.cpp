// Rooms from the built-in test camera and microphone, published to a real
// nginx RTMP server and played back with vidlark, read by a subscriber and
// by ffprobe: the picture upright in both camera layouts, the tone, whole
// encoder frames, sound switched off and quality changed mid-room, a server
// that vanishes, a preview, and many rooms in a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include "capture_results.h"
#include "live_room.h"
#include "media_readback.h"
#include "readback_checks.h"
#include "tcp_relay.h"

using namespace capture_test;
using namespace std::chrono_literals;

namespace {


capture_stats stats_of(live_capture_manager& manager) {
  capture_stats stats{};
  manager.access_stats(&stats);
  return stats;
}

// Waits until `count` more video packets were published; generous, so that
// a loaded machine only makes it slower.
bool published_more(live_capture_manager& manager, std::uint64_t count) {
  const std::uint64_t target = stats_of(manager).video_frames + count;
  return eventually([&] { return stats_of(manager).video_frames >= target; }, 60s);
}

// Waits until the host got at least this many frames of each kind in all.
bool host_got(const recording_callback& host, std::size_t pictures, std::size_t sounds) {
  return eventually(
      [&] {
        return host.video_frame_sizes().size() >= pictures &&
               host.audio_frame_sizes().size() >= sounds;
      },
      60s);
}

struct layout_case {
  const char* name;
  int width, height;
  int bits_per_pixel;  // what the camera chooses for that size
};

void PrintTo(const layout_case& c, std::ostream* out) { *out << c.name; }

class built_in_room : public ::testing::TestWithParam<layout_case> {};

TEST_P(built_in_room, reaches_a_player_upright_and_in_tune) {
  const layout_case& c = GetParam();
  live_room room;
  room.manager.set_video_param(c.width, c.height, 30);
  room.manager.set_audio_param(44100, 16, 2, 64000);
  ASSERT_EQ(room.open("room"), castbay_room_ok);
  ASSERT_TRUE(eventually([&] { return !room.host.video_frame_sizes().empty(); }, 5s));

  room_player player;
  ASSERT_EQ(player.play(room.url()), vidlark_play_ok);
  ASSERT_TRUE(player.wait_for(45, 44100 * 2, 15s));
  expect_bars_and_tone(player, c.width, c.height);

  // The host's own frames: the camera's layout, bars upright in it too.
  const std::vector<unsigned char> raw = room.host.last_video_frame();
  ASSERT_EQ(room.host.notices().front(), (format_notice{true, c.width, c.height, c.bits_per_pixel}));
  if (c.bits_per_pixel == 24)
    expect_bars_upright(raw, c.width, c.height);
  else
    expect_yuy2_bars_upright(raw, c.width, c.height);
  // Every sound buffer holds whole encoder frames, nothing left over.
  const std::vector<int> buffers = room.host.audio_frame_sizes();
  ASSERT_GT(buffers.size(), 40u);
  EXPECT_TRUE(std::all_of(buffers.begin(), buffers.end(), [](int s) { return s == 4096; }));
  EXPECT_TRUE(room.host.statuses().empty());
}

INSTANTIATE_TEST_SUITE_P(layouts, built_in_room,
                         ::testing::Values(layout_case{"yuy2_640x480", 640, 480, 16},
                                           layout_case{"rgb24_320x240", 320, 240, 24}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two managers in one process, each with its own server, size and layout:
// neither room shows the other's pictures, and one room's end leaves the
// other running.
TEST(two_rooms_in_one_process, each_reaches_its_own_player_and_ends_alone) {
  live_room first, second;
  first.manager.set_video_param(640, 480, 30);
  second.manager.set_video_param(320, 240, 30);
  for (live_room* room : {&first, &second}) room->manager.set_audio_param(44100, 16, 2, 64000);
  ASSERT_EQ(first.open("first"), castbay_room_ok);
  ASSERT_EQ(second.open("second"), castbay_room_ok);

  room_player first_player, second_player;
  ASSERT_EQ(first_player.play(first.url()), vidlark_play_ok);
  ASSERT_EQ(second_player.play(second.url()), vidlark_play_ok);
  const std::pair<room_player*, std::pair<int, int>> watched[] = {{&first_player, {640, 480}},
                                                                   {&second_player, {320, 240}}};
  for (const auto& [player, size] : watched) {
    ASSERT_TRUE(player->wait_for(30, 44100 * 2, 20s));
    expect_bars_and_tone(*player, size.first, size.second);
  }

  first.manager.unhost_room();
  const std::size_t frames = second.host.video_frame_sizes().size();
  const std::uint64_t pictures = second_player.record()->read([&] { return second_player.record()->pictures; });
  EXPECT_TRUE(eventually([&] { return second.host.video_frame_sizes().size() > frames + 30; }, 10s));
  EXPECT_TRUE(second_player.wait_for(pictures + 30, 0, 10s)) << "the second room stopped with the first";
  EXPECT_TRUE(second.host.statuses().empty());
}

TEST(built_in_room_streams, ffprobe_reads_h264_and_aac_with_their_rate_and_colours) {
  live_room room;
  room.manager.set_video_param(320, 240, 25);
  room.manager.set_audio_param(44100, 16, 2, 64000);
  ASSERT_EQ(room.open("probe"), castbay_room_ok);
  const std::string command =
      "timeout 20 ffprobe -v error -show_entries "
      "stream=codec_name,width,height,sample_rate,channels,avg_frame_rate,color_range,color_space,"
      "color_transfer,color_primaries -of compact=p=0 '" +
      room.url() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) out += line;
  EXPECT_EQ(pclose(pipe), 0) << out;
  EXPECT_NE(out.find("codec_name=h264|width=320|height=240"), std::string::npos) << out;
  EXPECT_NE(out.find("codec_name=aac|sample_rate=44100|channels=2"), std::string::npos) << out;
  // The requested rate from the stream's metadata (the encoder's own timing
  // would give the capture clock's), and BT.601 limited range.
  EXPECT_NE(out.find("color_range=tv|color_space=smpte170m|color_transfer=smpte170m|"
                     "color_primaries=smpte170m"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("avg_frame_rate=25/1"), std::string::npos) << out;
}

// Reads the room's packets from the server through a relay, so the test
// knows when the server has taken its play request.
struct room_subscriber {
  lrk::test::tcp_relay relay;
  rtmp_subscriber subscriber;
  room_subscriber(const lrk::test::rtmp_server& server, const std::string& stream)
      : relay(server.port()), subscriber(relay.rtmp_url(stream)) {}
};

TEST(mid_room, sound_switched_off_still_reaches_the_host_and_pictures_keep_flowing) {
  live_room room;
  room.manager.set_video_param(320, 240, 30);
  room.manager.set_audio_param(44100, 16, 2, 64000);
  room_subscriber viewer(room.server, "quiet");
  ASSERT_EQ(room.open("quiet"), castbay_room_ok);
  ASSERT_TRUE(viewer.relay.wait_for_server_text("NetStream.Play.Start", 10s));
  ASSERT_TRUE(eventually([&] { return stats_of(room.manager).audio_bytes > 0; }, 30s));
  ASSERT_TRUE(published_more(room.manager, 30));

  room.manager.enable_audio(false);
  // A sound buffer the poll thread was already publishing when the switch
  // came is still written. It publishes each buffer before handing it to
  // the host, so once the host hears one more, that write is done.
  const std::size_t at_switch = room.host.audio_frame_sizes().size();
  ASSERT_TRUE(eventually([&] { return room.host.audio_frame_sizes().size() > at_switch; }, 10s));
  const std::uint64_t published = stats_of(room.manager).audio_bytes;
  const std::size_t heard = room.host.audio_frame_sizes().size();
  const std::size_t pictures = room.host.video_frame_sizes().size();
  // Six seconds of capture: 43 sound buffers and 30 pictures a second.
  ASSERT_TRUE(host_got(room.host, pictures + 180, heard + 258)) << "the host still gets its sound";
  EXPECT_EQ(stats_of(room.manager).audio_bytes, published);

  const media_readback seen = viewer.subscriber.finish(SIZE_MAX, 0ms, 0ms);
  const auto audio = seen.of(AVMEDIA_TYPE_AUDIO);
  ASSERT_FALSE(audio.empty());
  const std::vector<std::int64_t> audio_times = times_ms(audio, true);
  const std::int64_t last_sound = *std::max_element(audio_times.begin(), audio_times.end());
  const std::vector<std::int64_t> video_times = times_ms(seen.of(AVMEDIA_TYPE_VIDEO), true);
  const auto after = std::count_if(video_times.begin(), video_times.end(),
                                   [&](std::int64_t t) { return t > last_sound + 500; });
  // Six seconds of pictures were encoded; the encoder holds under a second
  // of them, the muxer at most its interleaving delay more (1.3 s at 30 fps).
  EXPECT_GE(after, 75) << "pictures held back behind the missing sound";
}

TEST(mid_room, quality_changes_reopen_the_encoder_at_the_new_rate) {
  live_room room;
  room.manager.set_video_param(320, 240, 30);
  room.manager.set_audio_param(44100, 16, 2, 64000);
  room_subscriber viewer(room.server, "quality");
  ASSERT_EQ(room.open("quality"), castbay_room_ok);
  ASSERT_TRUE(viewer.relay.wait_for_server_text("NetStream.Play.Start", 10s));

  // Bytes per picture, which the rate control sets from the bit rate and
  // the nominal rate, however many pictures a loaded machine manages.
  auto bytes_per_picture = [&](float level) {
    room.manager.set_video_quality(level);
    EXPECT_TRUE(published_more(room.manager, 40));  // the old encoder's last, the new one's look-ahead
    const capture_stats before = stats_of(room.manager);
    EXPECT_TRUE(published_more(room.manager, 90));
    const capture_stats after = stats_of(room.manager);
    return static_cast<double>(after.video_bytes - before.video_bytes) /
           static_cast<double>(after.video_frames - before.video_frames);
  };
  const double low = bytes_per_picture(10);
  const double high = bytes_per_picture(40);
  EXPECT_GE(high, 2 * low) << "bytes a picture at level 10: " << low << ", at 40: " << high;
  for (float level : {20.0f, 32.0f, 15.0f}) room.manager.set_video_quality(level);
  ASSERT_TRUE(published_more(room.manager, 60));

  // After five changes the pictures still go with the sound.
  const media_readback seen = viewer.subscriber.finish(SIZE_MAX, 0ms, 0ms);
  const std::vector<std::int64_t> video = times_ms(seen.of(AVMEDIA_TYPE_VIDEO), true);
  const std::vector<std::int64_t> audio = times_ms(seen.of(AVMEDIA_TYPE_AUDIO), true);
  ASSERT_FALSE(video.empty());
  ASSERT_FALSE(audio.empty());
  const std::int64_t last_video = *std::max_element(video.begin(), video.end());
  const std::int64_t last_audio = *std::max_element(audio.begin(), audio.end());
  EXPECT_LT(std::abs(last_video - last_audio), 500) << "video " << last_video << " audio " << last_audio;
  expect_strictly_increasing(times_ms(seen.of(AVMEDIA_TYPE_VIDEO), false), "video dts");
  EXPECT_TRUE(room.host.statuses().empty());
}

TEST(mid_room, a_server_that_vanishes_is_reported_and_the_room_ends_in_bounds) {
  live_room room;
  room.manager.set_video_param(320, 240, 30);
  room.manager.set_audio_param(44100, 16, 2, 64000);
  ASSERT_EQ(room.open("vanishing"), castbay_room_ok);
  std::this_thread::sleep_for(1s);
  room.server.stop();
  ASSERT_TRUE(eventually([&] { return !room.host.statuses().empty(); }, 15s));
  // The room goes on: the host still gets its frames.
  const std::size_t frames = room.host.video_frame_sizes().size();
  EXPECT_TRUE(eventually([&] { return room.host.video_frame_sizes().size() > frames + 10; }, 10s));
  const auto begin = std::chrono::steady_clock::now();
  room.manager.unhost_room();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
}

// The statuses of one outage, as the host saw them.
bool one_outage(const std::vector<int>& statuses, std::vector<int> after_refusal) {
  if (statuses.size() != after_refusal.size() + 1) return false;
  if (statuses[0] != castbay_status_video_refused && statuses[0] != castbay_status_audio_refused)
    return false;
  return std::equal(after_refusal.begin(), after_refusal.end(), statuses.begin() + 1);
}

TEST(outages, a_server_restarted_under_a_live_room_gets_it_back_for_new_watchers) {
  live_room room;
  room.manager.set_video_param(320, 240, 30);
  room.manager.set_audio_param(44100, 16, 2, 64000);
  ASSERT_EQ(room.open("restarted"), castbay_room_ok);
  ASSERT_TRUE(eventually([&] { return room.host.video_frame_sizes().size() > 10; }, 10s));
  room.server.stop();
  ASSERT_TRUE(eventually([&] { return room.host.statuses().size() >= 2; }, 15s));
  std::this_thread::sleep_for(3s);  // the server is down this long
  room.server.restart();
  ASSERT_TRUE(eventually([&] { return room.host.statuses().size() >= 3; }, 30s));
  EXPECT_TRUE(one_outage(room.host.statuses(), {castbay_status_reconnecting, castbay_status_reconnected}));

  room_player player;
  ASSERT_EQ(player.play(room.url()), vidlark_play_ok);
  ASSERT_TRUE(player.wait_for(45, 44100 * 2, 15s));
  expect_bars_and_tone(player, 320, 240);
}

TEST(outages, with_reconnecting_off_are_reported_once_and_the_host_keeps_its_frames) {
  live_room room;
  room.manager.set_video_param(320, 240, 30);
  room.manager.set_audio_param(44100, 16, 2, 64000);
  ASSERT_EQ(room.manager.set_reconnect(0), 0);
  ASSERT_EQ(room.manager.set_reconnect(-1), -1) << "refused, and reconnecting stays off";
  ASSERT_EQ(room.open("unreconnected"), castbay_room_ok);
  ASSERT_TRUE(eventually([&] { return room.host.video_frame_sizes().size() > 10; }, 10s));
  room.server.stop();
  ASSERT_TRUE(eventually([&] { return !room.host.statuses().empty(); }, 15s));
  const std::size_t frames = room.host.video_frame_sizes().size();
  const std::size_t sounds = room.host.audio_frame_sizes().size();
  EXPECT_TRUE(eventually([&] { return room.host.video_frame_sizes().size() > frames + 60; }, 20s));
  EXPECT_TRUE(eventually([&] { return room.host.audio_frame_sizes().size() > sounds + 60; }, 20s));
  EXPECT_TRUE(one_outage(room.host.statuses(), {}));
}

TEST(preview_room, publishes_nothing_while_the_host_gets_every_frame) {
  live_room room;
  room.manager.set_video_param(320, 240, 30);
  room.manager.set_audio_param(44100, 16, 2, 64000);
  const auto began = std::chrono::steady_clock::now();
  room.manager.preview();
  // Two seconds of capture.
  EXPECT_TRUE(host_got(room.host, 60, 86));
  room.manager.stop_preview();
  const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - began;
  // A loaded machine may deliver fewer, never more than the camera takes.
  EXPECT_LE(room.host.video_frame_sizes().size(), 30 * ran.count() + 5) << "in " << ran.count() << " s";
  const capture_stats stats = stats_of(room.manager);
  EXPECT_EQ(stats.video_bytes + stats.audio_bytes + stats.video_frames, 0u);
}

TEST(many_rooms, twenty_host_and_unhost_cycles_leave_nothing_behind) {
  live_room room;
  room.manager.set_video_param(320, 240, 30);
  room.manager.set_audio_param(44100, 16, 2, 64000);
  process_footprint settled;
  for (int cycle = 0; cycle < 20; ++cycle) {
    ASSERT_EQ(room.open("cycle" + std::to_string(cycle)), castbay_room_ok) << cycle;
    const std::size_t frames = room.host.video_frame_sizes().size();
    ASSERT_TRUE(eventually([&] { return room.host.video_frame_sizes().size() >= frames + 5; }, 5s));
    room.manager.unhost_room();
    if (cycle == 4) settled = footprint();
  }
  const process_footprint now = footprint();
  EXPECT_LE(now.threads, settled.threads + 1);
  EXPECT_LE(now.open_files, settled.open_files + 2);
  if (resident_memory_is_meaningful)
    EXPECT_LT(now.resident_kb, settled.resident_kb + 20 * 1024) << "more than 20 MB grown in 15 rooms";
}

}  // namespace
