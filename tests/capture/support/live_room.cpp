/*
 * Provides the end-to-end pieces: live_room wires a capture manager to a recording host and a test
 * RTMP server, and room_player wraps a vidlark player whose host records pictures and sound into a
 * shared record. Checks read that record through its read call, then sample the picture at fixed
 * points. Each point is compared with the seven top colour bars within a tolerance, taken either
 * from a BGR24 picture or by converting YUY2 pixel pairs to RGB.
 */
#include "live_room.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace capture_test {

// The callback is set before the device names, so the host is in place before any device is
// chosen.
live_room::live_room() {
  manager.set_callback(&host);
  manager.set_device_names(castbay_test_camera_path, castbay_test_microphone_path);
}

// Runs before the members are destroyed; server is declared first, so it outlives the manager.
live_room::~live_room() { manager.unhost_room(); }

// The address is kept in url_ so that url() can return it later; host_room's result is passed
// through unchanged.
int live_room::open(const std::string& stream) {
  url_ = server.url(stream);
  return manager.host_room(url_.c_str());
}

// record_ is shared with the recording host, so the test can keep reading it through record().
room_player::room_player(lrk::test::host_options options, int latency_target_ms)
    : record_(std::make_shared<lrk::test::host_record>()), player_(create_vidlark()) {
  auto* callback = new lrk::test::recording_host(record_, std::move(options));
  callback->attach(player_);
  player_->set_callback(callback);
  // A nonzero result fails the test but does not stop the construction.
  EXPECT_EQ(player_->set_latency_target(latency_target_ms), 0);
}

// The player is stopped before it is freed.
room_player::~room_player() {
  player_->stop();
  free_vidlark(player_);
  delete player_;
}

int room_player::play(const std::string& url) { return player_->play(url.c_str()); }

bool room_player::wait_for(std::uint64_t pictures, std::size_t samples,
                           std::chrono::milliseconds limit) {
  // Both counts must be reached together; e.g. pictures = 30 and samples = 44100 waits for at
  // least that many of each, or until limit passes.
  return record_->wait_for(
      [&] { return record_->pictures >= pictures && record_->samples.size() >= samples; }, limit);
}

void expect_bars_and_tone(const room_player& player, int width, int height) {
  const auto record = player.record();
  // Size and picture are taken in one read, so they belong to the same delivery.
  const auto [seen_width, seen_height, picture] = record->read([&] {
    return std::make_tuple(record->width, record->height, record->latest_picture);
  });
  EXPECT_EQ(seen_width, width);
  EXPECT_EQ(seen_height, height);
  expect_bars_upright(picture, seen_width, seen_height);
  const std::vector<int16_t> samples = record->read([&] { return record->samples; });
  // The samples are treated as 2 interleaved channels at 44100 Hz, and the measured tone must lie
  // within 10 Hz of 1000 Hz.
  EXPECT_NEAR(lrk::test::tone_frequency(samples, 2, 44100), 1000.0, 10.0);
}

const lrk::test::rgb smpte_top_bars[7] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255},
                                          {0, 255, 0},     {255, 0, 255}, {255, 0, 0},
                                          {0, 0, 255}};

namespace {
// Rows a quarter down, and a sixth down, where only bars are (the mark and
// everything else of the pattern lie below the middle).
constexpr double bar_rows[] = {0.17, 0.25, 0.4};
// Allowed distance passed to near for each sampled colour.
constexpr int bar_tolerance = 48;

// In YUY2 each pixel pair shares four bytes (Y0 U Y1 V); x & ~1 finds the pair, and odd x uses the
// second luma. Example: width 320, x = 5, y = 2 gives offset (2*320 + 4) * 2 = 1288.
lrk::test::rgb yuy2_pixel(const std::vector<unsigned char>& yuy2, int width, int x, int y) {
  const unsigned char* pair = yuy2.data() + (static_cast<std::size_t>(y) * width + (x & ~1)) * 2;
  // Luma is offset by 16 and chroma is centred on 128 before the colour mix, and each result is
  // clamped to 0..255.
  const double luma = 1.164 * ((x & 1 ? pair[2] : pair[0]) - 16);
  const double u = pair[1] - 128.0, v = pair[3] - 128.0;
  auto clamp = [](double c) { return static_cast<int>(std::clamp(c, 0.0, 255.0)); };
  return {clamp(luma + 1.596 * v), clamp(luma - 0.392 * u - 0.813 * v), clamp(luma + 2.017 * u)};
}

template <typename Pixel>
void expect_bars(int width, int height, Pixel pixel) {
  for (double row : bar_rows)
    for (int bar = 0; bar < 7; ++bar) {
      // Centre of each of the seven equal bars: for width 320, bar 0 is at x = 22 and bar 6 at x =
      // 13*320/14 = 297.
      const int x = (2 * bar + 1) * width / 14;
      // Example: row 0.25 of height 240 gives y = 60.
      const int y = static_cast<int>(row * height);
      const lrk::test::rgb seen = pixel(x, y);
      EXPECT_TRUE(lrk::test::near(seen, smpte_top_bars[bar], bar_tolerance))
          << "bar " << bar << " at (" << x << "," << y << "): " << lrk::test::to_string(seen)
          << ", expected " << lrk::test::to_string(smpte_top_bars[bar]);
    }
}
}  // namespace

void expect_bars_upright(const std::vector<unsigned char>& bgr, int width, int height) {
  // A size mismatch returns at once, before any pixel is read.
  ASSERT_EQ(bgr.size(), static_cast<std::size_t>(width) * height * 3);
  expect_bars(width, height,
              [&](int x, int y) { return lrk::test::pixel_at(bgr, width, height, x, y); });
}

void expect_yuy2_bars_upright(const std::vector<unsigned char>& yuy2, int width, int height) {
  // YUY2 carries two bytes per pixel, so 320x240 must be 153600 bytes.
  ASSERT_EQ(yuy2.size(), static_cast<std::size_t>(width) * height * 2);
  expect_bars(width, height, [&](int x, int y) { return yuy2_pixel(yuy2, width, x, y); });
}

}  // namespace capture_test
