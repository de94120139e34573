// The publisher's send path as logic: the send queue's span and what it
// drops, the encoder's rate following the link, and which pictures of a
// real libx264 stream nothing refers to.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "codec/h264codec_encode.h"
#include "publish/encoder_with_context.h"
#include "publish/h264_nal.h"
#include "publish/link_rate.h"
#include "publish/send_queue.h"
#include "readback_checks.h"

using namespace std::chrono_literals;

namespace {

queued_packet packet_of(bool video, std::int64_t ms, bool key = false, bool disposable = false,
                        int size = 100) {
  queued_packet p;
  p.packet = lrk::make_packet();
  av_new_packet(p.packet.get(), size);
  p.video = video;
  p.key = key;
  p.disposable = disposable;
  p.time_ms = ms;
  return p;
}

// What the queue holds, oldest first: 'K' key, 'd' disposable, 'p' picture, 's' sound.
std::string contents(send_queue& q) {
  std::string seen;
  while (std::optional<queued_packet> p = q.pop(0ms))
    seen += !p->video ? 's' : p->key ? 'K' : p->disposable ? 'd' : 'p';
  return seen;
}

TEST(send_queue, spans_each_streams_own_times_and_thins_pictures_never_sound) {
  send_queue q(1 << 20);
  // Pictures come out of the encoder a second after the sound captured
  // with them: the span is each stream's own, not the distance between them.
  q.push(packet_of(false, 1000));
  q.push(packet_of(true, 0, true));
  q.push(packet_of(false, 1023));
  q.push(packet_of(true, 33, false, true));
  q.push(packet_of(true, 66));
  q.push(packet_of(false, 1046));
  q.push(packet_of(true, 100, false, true));
  EXPECT_EQ(q.span_ms(), 100);
  EXPECT_EQ(q.drop_disposable(), 2);
  EXPECT_EQ(q.span_ms(), 66);
  EXPECT_EQ(contents(q), "sKsps");
}

TEST(send_queue, drops_pictures_up_to_the_next_key_frame_and_waits_for_one) {
  send_queue q(1 << 20);
  for (const char c : std::string("pspdKpsp"))
    q.push(packet_of(c != 's', 0, c == 'K', c == 'd'));
  EXPECT_EQ(q.drop_until_key(), 3);
  EXPECT_EQ(contents(q), "sKpsp");

  // No key frame queued: every picture goes, and so do the ones pushed
  // until a key frame comes.
  for (const char c : std::string("psp")) q.push(packet_of(c != 's', 0));
  EXPECT_EQ(q.drop_until_key(), 2);
  EXPECT_EQ(q.push(packet_of(true, 0)), send_queue::pushed::dropped_awaiting_key);
  EXPECT_EQ(q.push(packet_of(false, 0)), send_queue::pushed::queued);
  EXPECT_EQ(q.push(packet_of(true, 0, true)), send_queue::pushed::queued);
  EXPECT_EQ(q.push(packet_of(true, 0)), send_queue::pushed::queued);
  EXPECT_EQ(contents(q), "ssKp");
}

TEST(send_queue, refuses_past_its_byte_bound_and_a_closed_queue_hands_out_nothing) {
  send_queue q(250);
  EXPECT_EQ(q.push(packet_of(false, 0, false, false, 200)), send_queue::pushed::queued);
  EXPECT_EQ(q.push(packet_of(false, 0, false, false, 100)), send_queue::pushed::full);
  EXPECT_EQ(q.bytes(), 200u);
  q.close();
  EXPECT_FALSE(q.pop(10ms));
  q.reopen();
  EXPECT_TRUE(q.pop(10ms));
  EXPECT_EQ(q.bytes(), 0u);
}

TEST(link_rate, steps_down_to_what_the_link_takes_and_back_up_held_between_steps) {
  using clock = link_rate::clock;
  const clock::time_point t0{};
  link_rate rate(1'000'000, 64'000, link_rate::trigger_ms);
  EXPECT_EQ(rate.floor(), 100'000);
  // A long queue with no measure yet changes nothing.
  EXPECT_EQ(rate.next(t0, 500, 0), 1'000'000);
  // 600 kbit/s taken: (600k - 64k) x 0.8 = 428.8k, rounded down.
  EXPECT_EQ(rate.next(t0 + 1s, 500, 600'000), 400'000);
  // Held: a lower measure a second later waits for the step's hold.
  EXPECT_EQ(rate.next(t0 + 2s, 500, 200'000), 400'000);
  EXPECT_EQ(rate.next(t0 + 3s, 500, 200'000), 100'000);  // 108.8k, and not below the floor
  EXPECT_EQ(rate.next(t0 + 6s, 500, 20'000), 100'000);
  // A queue neither long nor short holds the rate.
  EXPECT_EQ(rate.next(t0 + 10s, 150, 0), 100'000);
  // Short for 2 s, then a step of 15 % of the host's rate every 2 s.
  EXPECT_EQ(rate.next(t0 + 11s, 50, 0), 100'000);
  EXPECT_EQ(rate.next(t0 + 12s, 50, 0), 100'000);
  EXPECT_EQ(rate.next(t0 + 13s, 50, 0), 250'000);
  EXPECT_EQ(rate.next(t0 + 14s, 50, 0), 250'000);
  EXPECT_EQ(rate.next(t0 + 15s, 50, 0), 400'000);
  // A link that turns slow again in between: the climb starts over.
  EXPECT_EQ(rate.next(t0 + 16s, 300, 2'000'000), 400'000);
  EXPECT_EQ(rate.next(t0 + 17s, 50, 0), 400'000);
  EXPECT_EQ(rate.next(t0 + 18s, 50, 0), 400'000);
  EXPECT_EQ(rate.next(t0 + 19s, 50, 0), 550'000);
  for (int s = 20; s < 40; ++s) rate.next(t0 + std::chrono::seconds(s), 0, 0);
  EXPECT_EQ(rate.current(), 1'000'000) << "never above the host's rate";
}

TEST(link_rate, a_link_alternating_fast_and_slow_each_second_does_not_saw_the_rate) {
  using clock = link_rate::clock;
  link_rate rate(1'000'000, 64'000, link_rate::trigger_ms);
  int changes = 0;
  int last = rate.current();
  for (int s = 0; s < 30; ++s) {
    const bool slow = s % 2 == 0;
    rate.next(clock::time_point{} + std::chrono::seconds(s), slow ? 400 : 0, slow ? 500'000 : 0);
    changes += rate.current() != last;
    last = rate.current();
  }
  EXPECT_EQ(changes, 1) << "one step down, and no climb without 2 s of short queue";
}

TEST(link_rate, a_host_rate_below_the_floor_is_never_lowered) {
  link_rate rate(12'000, 64'000, link_rate::trigger_ms);
  EXPECT_EQ(rate.floor(), 12'000);
  EXPECT_EQ(rate.next(link_rate::clock::time_point{} + 5s, 900, 10'000), 12'000);
}

// libx264 as the publisher sets it up by default: its non-reference
// B-frames are the disposable pictures. Without them the rest of the
// stream decodes whole: as many pictures as packets kept, none concealed.
TEST(h264_nal, the_pictures_nothing_refers_to_can_go_and_the_rest_decodes_whole) {
  const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
  ASSERT_NE(x264, nullptr);
  for (const bool global_header : {false, true}) {
    SCOPED_TRACE(global_header ? "global header" : "parameter sets in band");
    std::shared_ptr<h264codec_encode> encoder = make_encoder<h264codec_encode>(x264, global_header);
    ASSERT_TRUE(encoder);
    encoder->set_params(300'000, 160, 120, AV_PIX_FMT_YUYV422);
    encoder->context()->framerate = AVRational{30, 1};
    ASSERT_EQ(avcodec_open2(encoder->context(), x264, nullptr), 0);
    std::vector<std::uint8_t> picture(160 * 120 * 2);
    std::vector<lrk::av_packet_ptr> packets;
    for (int i = 0; i < 60; ++i) {
      // A square moving over a gradient: motion x264 predicts from both sides.
      for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
          const bool square = x >= i * 2 && x < i * 2 + 30 && y >= 40 && y < 70;
          picture[(y * 160 + x) * 2] = static_cast<std::uint8_t>(square ? 235 : 16 + x + y / 2);
          picture[(y * 160 + x) * 2 + 1] = static_cast<std::uint8_t>(square ? 90 : 128);
        }
      for (auto& p : encoder->encode(picture.data(), static_cast<int>(picture.size()), 160, 120, i * 33))
        packets.push_back(std::move(p));
    }
    for (auto& p : encoder->flush()) packets.push_back(std::move(p));
    ASSERT_EQ(packets.size(), 60u);

    std::vector<const AVPacket*> kept;
    int disposable = 0;
    for (const lrk::av_packet_ptr& p : packets) {
      if (!is_disposable_picture(*p)) {
        kept.push_back(p.get());
        continue;
      }
      EXPECT_FALSE(p->flags & AV_PKT_FLAG_KEY);
      ++disposable;
    }
    lrk::av_codec_parameters_ptr parameters(avcodec_parameters_alloc());
    ASSERT_GE(avcodec_parameters_from_context(parameters.get(), encoder->context()), 0);
    capture_test::expect_decodes_whole(kept, *parameters);
    EXPECT_GT(disposable, 5) << "the B-frames nothing refers to";
  }
}

}  // namespace
