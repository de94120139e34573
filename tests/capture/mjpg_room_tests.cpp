// A room from the built-in MJPG camera, as from a webcam that gives HD only
// as MJPG: 1280x720 decoded on the capture thread, handed to the host as
// YUY2, published to a real nginx and read back by the ffmpeg CLI as
// 1280x720 H.264 with the bars upright.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "castbay/live_av_capture.h"
#include "live_room.h"

using namespace capture_test;
using namespace std::chrono_literals;

namespace {

// What a shell command wrote to its standard output, and its exit status.
struct command_result {
  int status = -1;
  std::string output;
};
command_result run_command(const std::string& command) {
  command_result result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char chunk[65536];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    result.output.append(chunk, got);
  result.status = pclose(pipe);
  return result;
}

TEST(mjpg_room, hosts_hd_that_the_ffmpeg_cli_reads_back_upright) {
  constexpr int width = 1280, height = 720;
  live_room room;
  room.manager.set_device_names(castbay_test_mjpg_camera_path, castbay_test_microphone_path);
  room.manager.set_video_param(width, height, 30);
  room.manager.set_audio_param(44100, 16, 2, 64000);
  ASSERT_EQ(room.open("mjpg"), castbay_room_ok);
  ASSERT_TRUE(eventually([&] { return !room.host.video_frame_sizes().empty(); }, 5s));

  // The host gets decoded YUY2 of the size asked for, the bars upright.
  ASSERT_FALSE(room.host.notices().empty());
  EXPECT_EQ(room.host.notices().front(), (format_notice{true, width, height, 16}));
  expect_yuy2_bars_upright(room.host.last_video_frame(), width, height);

  const command_result probe =
      run_command("timeout 20 ffprobe -v error -select_streams v -show_entries "
                  "stream=codec_name,width,height -of compact=p=0 '" + room.url() + "' 2>&1");
  EXPECT_EQ(probe.status, 0) << probe.output;
  EXPECT_NE(probe.output.find("codec_name=h264|width=1280|height=720"), std::string::npos)
      << probe.output;

  // One picture as the ffmpeg CLI decodes it, turned bottom-up BGR24.
  const command_result picture =
      run_command("timeout 20 ffmpeg -v error -nostdin -i '" + room.url() +
                  "' -frames:v 1 -vf vflip -f rawvideo -pix_fmt bgr24 - 2>/dev/null");
  EXPECT_EQ(picture.status, 0);
  expect_bars_upright(std::vector<unsigned char>(picture.output.begin(), picture.output.end()),
                      width, height);
  EXPECT_TRUE(room.host.statuses().empty());
}

}  // namespace
