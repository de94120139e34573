// The H.264 encoder's low-latency option through a real libx264: with it,
// every picture's packet comes out with the picture and decodes at once to
// that picture; without it, libx264 holds pictures as it always did. The
// rate control and the GOP are the same either way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/h264codec_decode.h"
#include "codec/h264codec_encode.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace {

constexpr int width = 320, height = 240;
constexpr int frames = 30;
constexpr int square = 40;

// Where frame i's bright square is: it steps right, six places in turn.
int square_x(int frame) { return square + (frame % 6) * square; }

// A grey YUV 4:2:0 picture with a bright square whose place tells the frame.
std::vector<uint8_t> numbered_picture(int frame) {
  const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, width, height, 1);
  std::vector<uint8_t> picture(static_cast<size_t>(size), 128);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool in_square = x >= square_x(frame) && x < square_x(frame) + square && y >= 100 && y < 100 + square;
      picture[y * width + x] = in_square ? 220 : 90;
    }
  return picture;
}

// The column of the bright square's middle in a decoded (bottom-up BGR24)
// picture, read along its middle row.
int bright_column(const AVFrame& picture) {
  const int row = picture.height - 1 - (100 + square / 2);
  int first = -1, last = -1;
  for (int x = 0; x < picture.width; ++x) {
    const uint8_t* p = picture.data[0] + static_cast<ptrdiff_t>(row) * picture.linesize[0] + x * 3;
    if ((p[0] + p[1] + p[2]) / 3 > 160) {
      if (first < 0) first = x;
      last = x;
    }
  }
  return first < 0 ? -1 : (first + last) / 2;
}

enum class order { low_latency_first, params_first, never_set, set_then_cleared };

void PrintTo(order o, std::ostream* os) {
  const char* names[] = {"set before the params", "set after the params", "never set", "set, then cleared"};
  *os << names[static_cast<int>(o)];
}

struct encoder_under_test {
  explicit encoder_under_test(order o)
      : codec(avcodec_find_encoder_by_name("libx264")), context(avcodec_alloc_context3(codec)), encoder(codec, context.get()) {
    if (o == order::low_latency_first || o == order::set_then_cleared) encoder.set_low_latency(true);
    encoder.set_params(4000000, width, height, AV_PIX_FMT_YUV420P);
    if (o == order::params_first) encoder.set_low_latency(true);
    if (o == order::set_then_cleared) encoder.set_low_latency(false);
  }
  bool open() { return avcodec_open2(context.get(), codec, nullptr) == 0; }

  const AVCodec* codec;
  lrk::av_codec_context_ptr context;
  h264codec_encode encoder;
};

struct opened_decoder {
  opened_decoder()
      : codec(avcodec_find_decoder(AV_CODEC_ID_H264)), context(avcodec_alloc_context3(codec)), decoder(codec, context.get()) {
    opened = avcodec_open2(context.get(), codec, nullptr) == 0;
  }
  const AVCodec* codec;
  lrk::av_codec_context_ptr context;
  h264codec_decode decoder;
  bool opened = false;
};

class low_latency_encoding : public ::testing::TestWithParam<order> {};

TEST_P(low_latency_encoding, hands_out_each_pictures_packet_with_it_and_it_decodes_at_once) {
  encoder_under_test e(GetParam());
  ASSERT_NE(e.codec, nullptr);
  ASSERT_TRUE(e.open());
  opened_decoder d;
  ASSERT_TRUE(d.opened);

  int predicted = 0;
  for (int i = 0; i < frames; ++i) {
    const std::vector<uint8_t> picture = numbered_picture(i);
    const int64_t captured = 1000 + i * 33;
    std::vector<lrk::av_packet_ptr> packets =
        e.encoder.encode(picture.data(), static_cast<int>(picture.size()), width, height, captured);
    ASSERT_EQ(packets.size(), 1u) << "frame " << i << ": the encoder held pictures back";
    EXPECT_EQ(packets[0]->pts, captured);
    EXPECT_EQ(packets[0]->dts, captured) << "no reordering";
    if (i == 0) {
      EXPECT_TRUE(packets[0]->flags & AV_PKT_FLAG_KEY);
    }
    predicted += !(packets[0]->flags & AV_PKT_FLAG_KEY);

    lrk::av_frame_ptr decoded = d.decoder.decode(*packets[0]);
    ASSERT_TRUE(decoded && decoded->data[0]) << "frame " << i << " did not decode at once";
    // The picture that came out is this frame's, upright.
    EXPECT_NEAR(bright_column(*decoded), square_x(i) + square / 2, 4) << "frame " << i;
  }
  EXPECT_GT(predicted, frames / 2) << "predicted pictures came out at once too";
  EXPECT_EQ(e.encoder.last_error(), 0);
  EXPECT_TRUE(e.encoder.flush().empty()) << "nothing was left inside";
}

INSTANTIATE_TEST_SUITE_P(orders, low_latency_encoding,
                         ::testing::Values(order::low_latency_first, order::params_first),
                         [](const auto& info) {
                           return info.param == order::low_latency_first ? "set_before_the_params"
                                                                         : "set_after_the_params";
                         });

TEST(low_latency_encoding, off_the_encoder_holds_pictures_as_before) {
  for (order o : {order::never_set, order::set_then_cleared}) {
    SCOPED_TRACE(o == order::never_set ? "never set" : "set, then cleared");
    encoder_under_test e(o);
    ASSERT_TRUE(e.open());
    EXPECT_EQ(e.context->max_b_frames, 10);
    std::vector<lrk::av_packet_ptr> packets;
    int held = -1;
    for (int i = 0; i < frames; ++i) {
      const std::vector<uint8_t> picture = numbered_picture(i);
      for (auto& p : e.encoder.encode(picture.data(), static_cast<int>(picture.size()), width, height, 1000 + i * 33))
        packets.push_back(std::move(p));
      if (held < 0 && !packets.empty()) held = i;
    }
    EXPECT_GT(held, 0) << "the first picture's packet came out with it";
    for (auto& p : e.encoder.flush()) packets.push_back(std::move(p));
    EXPECT_EQ(packets.size(), static_cast<size_t>(frames));
  }
}

TEST(low_latency_encoding, keeps_the_rate_control_and_the_gop) {
  encoder_under_test usual(order::never_set), low(order::low_latency_first);
  for (const encoder_under_test* e : {&usual, &low}) {
    EXPECT_EQ(e->context->bit_rate, 4000000);
    EXPECT_EQ(e->context->rc_max_rate, 4000000);
    EXPECT_EQ(e->context->rc_min_rate, 4000000);
    EXPECT_EQ(e->context->gop_size, 10);
    EXPECT_EQ(e->context->refs, 3);
    EXPECT_EQ(e->context->thread_count, 2);
  }
  EXPECT_EQ(low.context->max_b_frames, 0);
  EXPECT_EQ(low.context->thread_type, FF_THREAD_SLICE);
  int64_t lookahead = 99;
  ASSERT_EQ(av_opt_get_int(low.context->priv_data, "rc-lookahead", 0, &lookahead), 0);
  EXPECT_EQ(lookahead, 0);
  uint8_t* tune = nullptr;
  ASSERT_EQ(av_opt_get(low.context->priv_data, "tune", 0, &tune), 0);
  const std::unique_ptr<uint8_t, void (*)(void*)> tune_text(tune, av_free);
  ASSERT_NE(tune, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(tune)), "zerolatency");
  EXPECT_EQ(usual.context->thread_type, FF_THREAD_FRAME | FF_THREAD_SLICE);
}

}  // namespace
