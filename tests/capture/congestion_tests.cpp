// A room through an uplink that falls to a third of the room's rate for a
// while and recovers, the way a shared home line or a phone's hotspot
// does, watched straight from nginx: the host hears one congestion episode
// begin and end, pictures are thinned or the rate lowered (both by
// default), every picture a reader gets decodes whole, in order, and no
// sound is lost; afterwards the host's rate is back. A link that carries
// nothing at all is an outage instead (reconnect_tests.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "eventually.h"
#include "media_readback.h"
#include "poll_stand_in.h"
#include "publish_feed.h"
#include "publisher_rig.h"
#include "readback_checks.h"
#include "rtmp_server.h"
#include "tcp_relay.h"

using namespace capture_test;
using namespace std::chrono_literals;
using lrk::test::eventually;

namespace {

// The pictures a reader got: in order, and every one decodes whole.
void expect_every_picture_whole(const media_readback& media) {
  const std::vector<const read_packet*> video = media.of(AVMEDIA_TYPE_VIDEO);
  ASSERT_GT(video.size(), 30u);
  std::vector<const AVPacket*> packets;
  for (const read_packet* p : video) {
    if (!packets.empty()) {
      EXPECT_GT(p->packet->dts, packets.back()->dts);
    }
    packets.push_back(p->packet.get());
  }
  expect_decodes_whole(packets, *media.video);
}

// One AAC frame after another: no sound packet missing.
void expect_no_sound_lost(const media_readback& media, int sample_rate) {
  const std::vector<const read_packet*> sound = media.of(AVMEDIA_TYPE_AUDIO);
  ASSERT_GT(sound.size(), 30u);
  const double frame_ms = 1024 * 1000.0 / sample_rate;
  for (std::size_t i = 1; i < sound.size(); ++i) {
    const auto ms = [&](std::size_t k) {
      return av_rescale_q(sound[k]->packet->dts, sound[k]->time_base, AVRational{1, 1000});
    };
    ASSERT_NEAR(ms(i) - ms(i - 1), frame_ms, 1.0) << "sound packet " << i;
  }
}

class slow_link : public testing::TestWithParam<bool> {};

TEST_P(slow_link, thins_pictures_or_lowers_the_rate_and_recovers_with_nothing_undecodable) {
  const bool adaptive = GetParam();
  publisher_rig rig;
  lrk::test::rtmp_server server;
  lrk::test::tcp_relay relay(server.port());
  media_plan plan;  // 320x240
  plan.noise = true;  // pictures that use their whole rate
  plan.video_bit_rate = 600'000;
  configure(rig.publisher, plan);
  rig.publisher.set_adaptive_bitrate(adaptive);
  ASSERT_EQ(rig.publisher.open_device(relay.rtmp_url("room").c_str()), 0);
  rtmp_subscriber reader(server.url("room"));
  poll_stand_in poll(rig.publisher, plan);
  ASSERT_TRUE(eventually([&] { return poll.frames() > 30; }, 10s));

  // A third of what the room sends on the wire (measured: a loaded machine
  // encodes fewer pictures than it is fed).
  auto bytes_sent = [&] {
    castbay_link_stats stats{};
    stats.size = sizeof stats;
    rig.publisher.read_link_stats(stats);
    return stats.bytes_sent;
  };
  const long long sent_before = bytes_sent();
  std::this_thread::sleep_for(2s);
  const long long per_second = (bytes_sent() - sent_before) / 2;
  ASSERT_GT(per_second, 0);
  relay.limit_upstream(static_cast<int>(per_second / 3));
  int lowest_rate = INT32_MAX;
  int host_rate = 0;
  auto watch_stats = [&] {
    castbay_link_stats stats{};
    stats.size = sizeof stats;
    rig.publisher.read_link_stats(stats);
    lowest_rate = std::min(lowest_rate, stats.bit_rate);
    host_rate = stats.host_bit_rate;
    return stats;
  };
  ASSERT_TRUE(eventually([&] { watch_stats(); return reported(rig.host, castbay_status_congested) == 1; }, 30s));
  // The link stays slow a while after the episode began.
  for (int i = 0; i < 40; ++i) {
    watch_stats();
    std::this_thread::sleep_for(100ms);
  }
  relay.unlimit();
  ASSERT_TRUE(eventually([&] { watch_stats(); return reported(rig.host, castbay_status_congestion_ended) == 1; }, 40s));
  const castbay_link_stats after = watch_stats();
  poll.stop();
  EXPECT_EQ(rig.publisher.close(), 0);

  EXPECT_EQ(rig.host.statuses(), (std::vector<int>{castbay_status_congested, castbay_status_congestion_ended}))
      << "congestion, never an outage";
  EXPECT_EQ(after.bit_rate, plan.video_bit_rate) << "the host's rate is back";
  EXPECT_EQ(host_rate, plan.video_bit_rate);
  if (adaptive) {
    EXPECT_LT(lowest_rate, plan.video_bit_rate);
  } else {
    EXPECT_EQ(lowest_rate, plan.video_bit_rate);
    EXPECT_GT(after.dropped_pictures, 0);
  }
  EXPECT_GT(after.bytes_sent, 0);

  const media_readback media = reader.finish(SIZE_MAX, 2s, 20s);
  expect_every_picture_whole(media);
  expect_no_sound_lost(media, plan.sample_rate);
}

INSTANTIATE_TEST_SUITE_P(rates, slow_link, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "following_the_link" : "fixed_rate"; });

}  // namespace
