// room_window end to end, offscreen: it hosts a room from castbay's
// built-in devices to a private nginx and watches that room with vidlark.
// Both sides must show pictures of the test pattern, upright, and the
// room's sound must be heard: through a private PulseAudio daemon, or at a
// sound card's pace when there is no sound server.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "process.h"
#include "pulse_server.h"
#include "rtmp_server.h"
#include "temp_dir.h"
#include "tls_front.h"

namespace {

using namespace std::chrono_literals;

struct window_case {
  const char* name;
  const char* size;
  int bits_per_pixel;  // the built-in camera's choice: YUY2 at 640x480, RGB24 at 320x240
  bool sound_server;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The key=value lines of --report.
std::map<std::string, std::string> report_of(const std::string& log) {
  std::map<std::string, std::string> report;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos && line.find(' ') > equals && line.find('.') < equals)
      report[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return report;
}

long number(const std::map<std::string, std::string>& report, const std::string& key) {
  const auto found = report.find(key);
  return found == report.end() ? -1 : std::strtol(found->second.c_str(), nullptr, 10);
}

// The SMPTE bars upright and unmirrored: across the top fifth, white on the
// left, green in the middle, blue on the right. Upside down, the top would
// hold the dark lower band (the test camera's moving mark and time strip
// stay below the bars).
void expect_test_pattern_upright(const std::string& path) {
  const QImage picture(QString::fromStdString(path));
  ASSERT_FALSE(picture.isNull()) << path << " was not written";
  const int w = picture.width(), h = picture.height();
  const QRgb left = picture.pixel(w / 14, h / 5);
  const QRgb middle = picture.pixel(w / 2, h / 5);
  const QRgb right = picture.pixel(w * 13 / 14, h / 5);
  EXPECT_TRUE(qRed(left) > 150 && qGreen(left) > 150 && qBlue(left) > 150)
      << path << ": top left is not the white bar";
  EXPECT_TRUE(qGreen(middle) > 150 && qRed(middle) < 80 && qBlue(middle) < 80)
      << path << ": top middle is not the green bar";
  EXPECT_TRUE(qBlue(right) > 150 && qRed(right) < 80 && qGreen(right) < 80)
      << path << ": top right is not the blue bar";
}

class room_window_test : public testing::TestWithParam<window_case> {};

TEST_P(room_window_test, shows_both_sides_upright_and_plays_the_sound) {
  const window_case& c = GetParam();
  lrk::test::temp_dir dir;
  lrk::test::rtmp_server server;
  std::unique_ptr<lrk::test::pulse_server> sound;
  if (c.sound_server) {
    sound = std::make_unique<lrk::test::pulse_server>();
    sound->use_in_this_process();
  } else {
    lrk::test::use_no_sound_server();
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string url = server.url("room");
  const std::string log = dir.file("room_window.log");
  lrk::test::child_process window({ROOM_WINDOW_PATH, "--size", c.size, "--host", url, "--watch", url,
                                   "--quit-after", "8", "--report", "--snapshots", dir.path().string()},
                                  log);
  ASSERT_EQ(window.wait(60s), 0) << read_file(log);

  const auto report = report_of(read_file(log));
  const std::string size = c.size;
  EXPECT_EQ(report.count("host.hosting") ? report.at("host.hosting") : "", "1") << read_file(log);
  EXPECT_EQ(report.count("watch.watching") ? report.at("watch.watching") : "", "1");
  EXPECT_EQ(report.count("preview.format") ? report.at("preview.format") : "",
            size + "/" + std::to_string(c.bits_per_pixel));
  EXPECT_EQ(report.count("watch.format") ? report.at("watch.format") : "", size);
  // The first picture takes about 2 s; most of the rest of the 8 s shows pictures.
  EXPECT_GE(number(report, "preview.shown"), 30);
  EXPECT_GE(number(report, "watch.shown"), 10);
  EXPECT_GT(number(report, "host.video_packets"), 0);
  // The test camera's capture times are read off the watched pictures.
  EXPECT_GT(number(report, "watch.delay_read"), 0);
  EXPECT_GT(number(report, "watch.delay_median_ms"), 0);
  EXPECT_LT(number(report, "watch.delay_median_ms"), 5000);
  // Each buffer is acknowledged once heard, so sound goes on past the
  // player's ten unacknowledged buffers.
  EXPECT_GE(number(report, "sound.heard"), 40);
  const std::string device = report.count("sound.device") ? report.at("sound.device") : "";
  if (c.sound_server)
    EXPECT_EQ(device, "PulseAudio at " + sound->address());
  else
    EXPECT_EQ(device.rfind("no sound server", 0), 0u) << device;

  expect_test_pattern_upright(dir.file("preview.png"));
  expect_test_pattern_upright(dir.file("watched.png"));
}

INSTANTIATE_TEST_SUITE_P(rooms, room_window_test,
                         testing::Values(window_case{"yuy2_camera_sound_server", "640x480", 16, true},
                                         window_case{"rgb24_camera_no_sound_server", "320x240", 24, false}),
                         [](const testing::TestParamInfo<window_case>& info) { return info.param.name; });

// Both sides over rtmps, the private CA named with --ca-file; a file the
// libraries cannot use is refused before any window opens.
TEST(room_window_tls, hosts_and_watches_over_rtmps_with_a_private_ca) {
  lrk::test::temp_dir dir;
  lrk::test::rtmp_server server;
  lrk::test::tls_front front(server);
  lrk::test::use_no_sound_server();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string url = front.url(lrk::test::server_certificate::trusted, "room");
  const std::string log = dir.file("room_window.log");
  lrk::test::child_process window({ROOM_WINDOW_PATH, "--size", "320x240", "--host", url, "--watch", url,
                                   "--ca-file", lrk::test::test_ca_file(), "--quit-after", "6", "--report"},
                                  log);
  ASSERT_EQ(window.wait(60s), 0) << read_file(log);
  const auto report = report_of(read_file(log));
  EXPECT_EQ(number(report, "host.hosting"), 1) << read_file(log);
  EXPECT_EQ(number(report, "watch.watching"), 1) << read_file(log);
  EXPECT_GT(number(report, "watch.delivered"), 0) << read_file(log);
  EXPECT_EQ(read_file(log).find("/live/room"), std::string::npos) << read_file(log);

  const std::string refused_log = dir.file("refused.log");
  lrk::test::child_process refused({ROOM_WINDOW_PATH, "--ca-file", dir.file("missing.pem"), "--host", url},
                                   refused_log);
  EXPECT_EQ(refused.wait(30s), 2) << read_file(refused_log);
  EXPECT_NE(read_file(refused_log).find("not a readable file of PEM certificates"), std::string::npos)
      << read_file(refused_log);
}

}  // namespace
