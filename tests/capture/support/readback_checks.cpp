/*
 * Runs gtest checks on media read back: it converts packet times to milliseconds, checks their
 * order and picture orientation by quadrant colours, and compares stream settings with the plan. A
 * whole H.264 decode must give one clean picture per packet.
 */
#include "readback_checks.h"

#include <gtest/gtest.h>

#include "synthetic_media.h"

namespace capture_test {

// Each packet is rescaled from its own stream's time base; e.g. 9000 ticks at 1/90000 becomes 100
// ms.
std::vector<std::int64_t> times_ms(const std::vector<const read_packet*>& packets, bool pts) {
  std::vector<std::int64_t> times;
  for (const read_packet* p : packets)
    times.push_back(
        av_rescale_q(pts ? p->packet->pts : p->packet->dts, p->time_base, AVRational{1, 1000}));
  return times;
}

void expect_strictly_increasing(const std::vector<std::int64_t>& times, const std::string& what) {
  // Stops at the first failure, and the assertion returns only from this helper.
  for (std::size_t i = 1; i < times.size(); ++i)
    ASSERT_GT(times[i], times[i - 1]) << what << " at " << i;
}

void expect_upright(const AVFrame& picture, int tolerance) {
  // Samples the centre of each quadrant: q 0 and 1 are the top row, 2 and 3 the bottom row, left
  // then right. For 320x240 the points are (80,60), (240,60), (80,180) and (240,180).
  const int xs[2] = {picture.width / 4, picture.width * 3 / 4};
  const int ys[2] = {picture.height / 4, picture.height * 3 / 4};
  for (int q = 0; q < 4; ++q) {
    const rgb seen = colour_at(picture, xs[q % 2], ys[q / 2]);
    EXPECT_TRUE(close_to(seen, quadrant_colours[q], tolerance))
        << "quadrant " << q << " of the picture at " << picture.pts << ": " << seen.r << ","
        << seen.g << "," << seen.b;
  }
}

void expect_streams_as_planned(const media_readback& media, const media_plan& plan) {
  ASSERT_TRUE(media.opened);
  // Both streams are asserted before their parameters are read.
  ASSERT_TRUE(media.video && media.audio);
  EXPECT_EQ(media.video->codec_id, AV_CODEC_ID_H264);
  EXPECT_EQ(media.video->width, plan.width);
  EXPECT_EQ(media.video->height, plan.height);
  EXPECT_EQ(media.audio->codec_id, AV_CODEC_ID_AAC);
  EXPECT_EQ(media.audio->sample_rate, plan.sample_rate);
  EXPECT_EQ(media.audio->ch_layout.nb_channels, plan.channels);
}

void expect_decodes_whole(const std::vector<const AVPacket*>& packets,
                          const AVCodecParameters& parameters) {
  const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
  lrk::av_codec_context_ptr decoder(avcodec_alloc_context3(h264));
  ASSERT_TRUE(decoder);
  ASSERT_GE(avcodec_parameters_to_context(decoder.get(), &parameters), 0);
  ASSERT_EQ(avcodec_open2(decoder.get(), h264, nullptr), 0);
  std::size_t decoded = 0;
  lrk::av_frame_ptr frame = lrk::make_frame();
  auto receive = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      ++decoded;
      EXPECT_FALSE(frame->flags & AV_FRAME_FLAG_CORRUPT) << "picture " << decoded;
      EXPECT_EQ(frame->decode_error_flags, 0) << "picture " << decoded;
      av_frame_unref(frame.get());
    }
  };
  // Every send must succeed, and frames are drained after each one.
  for (const AVPacket* packet : packets) {
    EXPECT_EQ(avcodec_send_packet(decoder.get(), packet), 0);
    receive();
  }
  // A null packet starts draining, so the frames the decoder still holds come out before counting.
  avcodec_send_packet(decoder.get(), nullptr);
  receive();
  // The count must equal the packets given, so each packet has to yield exactly one picture.
  EXPECT_EQ(decoded, packets.size());
}

}  // namespace capture_test
