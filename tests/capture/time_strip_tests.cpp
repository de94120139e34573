// The test camera's capture-time strip: its code, where it lies, what a
// damaged, half-updated or stale strip gives, and whether it survives the
// H.264 encoder at the lowest bit rate a 320x240 room uses.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "codec/h264codec_decode.h"
#include "codec/h264codec_encode.h"
#include "platform/gstreamer/moving_mark.h"
#include "synthetic_media.h"
#include "time_strip/time_strip.h"

using namespace capture_test;

namespace {

std::vector<std::uint32_t> value_classes() {
  std::vector<std::uint32_t> values = {0u, 0xffffffffu, 1u, 0x80000000u, 0x7fffffffu, 0x55555555u};
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) values.push_back(random());
  return values;
}

// A packed BGR24 picture of the pattern's grey, bottom row first.
std::vector<std::uint8_t> grey_bottom_up(int width, int height) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, 128);
}

void paint_bottom_up(std::vector<std::uint8_t>& picture, int width, int height,
                     std::uint32_t value) {
  const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(width) * 3;
  time_strip::paint(picture.data() + row * (height - 1), -row, width, height,
                    time_strip::pixel_layout::bgr24, value);
}

TEST(time_strip_code, round_trips_every_value_class) {
  for (std::uint32_t value : value_classes())
    EXPECT_EQ(time_strip::decode(time_strip::encode(value)), value) << value;
}

TEST(time_strip_code, refuses_any_one_two_or_three_damaged_cells) {
  for (std::uint32_t value : {0u, 0xffffffffu, 0x12345678u}) {
    const time_strip::strip_code good = time_strip::encode(value);
    int refused = 0, tried = 0;
    for (int a = 0; a < time_strip::strip_bits; ++a)
      for (int b = a; b < time_strip::strip_bits; ++b)
        for (int c = b; c < time_strip::strip_bits; ++c) {
          // a == b == c flips one cell, a == b < c two (a's flips cancel), a < b < c three.
          if (a == b && b != c) continue;
          time_strip::strip_code damaged = good;
          damaged[a] = !damaged[a];
          if (b != a) damaged[b] = !damaged[b];
          if (c != b) damaged[c] = !damaged[c];
          ++tried;
          if (!time_strip::decode(damaged)) ++refused;
        }
    EXPECT_EQ(refused, tried) << value;
  }
}

TEST(time_strip_code, all_black_and_all_white_are_no_strip) {
  time_strip::strip_code black{}, white{};
  white.fill(true);
  EXPECT_EQ(time_strip::decode(black), std::nullopt);
  EXPECT_EQ(time_strip::decode(white), std::nullopt);
}

TEST(time_strip_place, lies_in_whole_cells_in_the_bottom_quarter_or_nowhere) {
  struct size { int width, height; bool fits; };
  for (const size s : {size{320, 240, true}, size{426, 240, true}, size{640, 480, true},
                       size{1280, 720, true}, size{176, 144, false}, size{640, 360, true},
                       size{321, 241, true}, size{160, 120, false}, size{320, 180, false},
                       size{15, 480, false}, size{640, 15, false}}) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    const auto place = time_strip::place_for(s.width, s.height);
    ASSERT_EQ(place.has_value(), s.fits);
    if (!place) continue;
    EXPECT_EQ(place->top % time_strip::cell_size, 0);
    EXPECT_GE(place->top, s.height - s.height / 4);
    EXPECT_LE(place->top + place->rows * time_strip::cell_size, s.height);
    EXPECT_LE(place->columns * time_strip::cell_size, s.width);
    EXPECT_GE(place->columns * place->rows, time_strip::strip_bits);
  }
}

TEST(time_strip_picture, paints_and_reads_back_in_both_layouts_and_touches_only_its_cells) {
  for (const auto& [width, height] : {std::pair{320, 240}, {426, 240}, {640, 480}, {1280, 720}}) {
    for (std::uint32_t value : value_classes()) {
      std::vector<std::uint8_t> picture = grey_bottom_up(width, height);
      paint_bottom_up(picture, width, height, value);
      ASSERT_EQ(time_strip::read_bottom_up_bgr24(picture.data(), width, height), value);
    }
    // Above the strip, the picture is the pattern's own.
    std::vector<std::uint8_t> picture = grey_bottom_up(width, height);
    paint_bottom_up(picture, width, height, 0x12345678u);
    const auto place = time_strip::place_for(width, height);
    const std::size_t strip_bytes = static_cast<std::size_t>(height - place->top) * width * 3;
    for (std::size_t i = strip_bytes; i < picture.size(); ++i) ASSERT_EQ(picture[i], 128) << i;

    // YUY2 top row first, as the camera paints it, converted as the encoder would see it.
    std::vector<std::uint8_t> yuy2(static_cast<std::size_t>(width) * height * 2, 128);
    time_strip::paint(yuy2.data(), width * 2, width, height, time_strip::pixel_layout::yuy2,
                      0xcafe0042u);
    std::vector<std::uint8_t> bgr = grey_bottom_up(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint8_t luma = yuy2[static_cast<std::size_t>(y) * width * 2 + x * 2];
        const std::uint8_t full = static_cast<std::uint8_t>(std::clamp((luma - 16) * 255 / 219, 0, 255));
        std::uint8_t* pixel = &bgr[(static_cast<std::size_t>(height - 1 - y) * width + x) * 3];
        pixel[0] = pixel[1] = pixel[2] = full;
      }
    EXPECT_EQ(time_strip::read_bottom_up_bgr24(bgr.data(), width, height), 0xcafe0042u);
  }
}

TEST(time_strip_picture, half_updated_and_greyed_strips_are_refused) {
  constexpr int width = 320, height = 240;  // three rows of cells
  const auto place = time_strip::place_for(width, height);
  ASSERT_EQ(place->rows, 3);
  const std::size_t row_of_cells = static_cast<std::size_t>(width) * 3 * time_strip::cell_size;
  // Where the rows left as they were hold the same cells in both strips, the
  // mixture is the newer strip itself; any other mixture is refused.
  int mixtures = 0, refused = 0;
  for (std::uint32_t value = 0x00fff000u; value < 0x00fff000u + 33 * 3000; value += 33) {
    std::vector<std::uint8_t> older = grey_bottom_up(width, height);
    std::vector<std::uint8_t> newer = grey_bottom_up(width, height);
    paint_bottom_up(older, width, height, value);
    paint_bottom_up(newer, width, height, value + 33);
    // Bottom-up: the strip's last row of cells comes first in memory.
    for (int rows_updated = 1; rows_updated < place->rows; ++rows_updated) {
      std::vector<std::uint8_t> mixed = older;
      const std::size_t first = (place->rows - rows_updated) * row_of_cells;
      std::copy(newer.begin(), newer.begin() + first, mixed.begin());
      const auto read = time_strip::read_bottom_up_bgr24(mixed.data(), width, height);
      if (mixed == newer || mixed == older) {
        EXPECT_EQ(read, mixed == newer ? value + 33 : value);
        continue;
      }
      ++mixtures;
      if (!read) ++refused;
    }
  }
  EXPECT_GT(mixtures, 3000);
  EXPECT_EQ(refused, mixtures);

  // A cell half way between black and white is damage, whatever the rest says.
  std::vector<std::uint8_t> greyed = grey_bottom_up(width, height);
  paint_bottom_up(greyed, width, height, 0u);
  for (int y = 0; y < time_strip::cell_size; ++y)
    for (int x = 0; x < time_strip::cell_size; ++x)
      for (int channel = 0; channel < 3; ++channel)
        greyed[(static_cast<std::size_t>(height - 1 - place->top - y) * width + x) * 3 + channel] = 128;
  EXPECT_EQ(time_strip::read_bottom_up_bgr24(greyed.data(), width, height), std::nullopt);
}

TEST(time_strip_freshness, skips_stale_values_and_survives_the_clock_wrapping) {
  time_strip::freshness fresh;
  EXPECT_TRUE(fresh.is_fresh(0xfffffff0u));
  EXPECT_FALSE(fresh.is_fresh(0xfffffff0u)) << "carried over unchanged";
  EXPECT_FALSE(fresh.is_fresh(0xffffff00u)) << "older";
  EXPECT_TRUE(fresh.is_fresh(0x00000010u)) << "after the 32-bit clock wrapped";
  EXPECT_EQ(time_strip::elapsed_ms(0x00000010u, 0xfffffff0u), 32);
  EXPECT_EQ(time_strip::elapsed_ms(0xfffffff0u, 0x00000010u), -32);
}

// Encoded and decoded as a room of the test camera at the lowest quality:
// the strip comes through on nearly every picture and is never misread.
TEST(time_strip_h264, survives_the_encoder_at_the_quality_floor) {
  constexpr int width = 320, height = 240, fps = 30, frames = 300;
  constexpr int floor_bit_rate = width * height / 4;  // quality 10 / 40
  const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
  ASSERT_NE(x264, nullptr);
  lrk::av_codec_context_ptr encoder_context(avcodec_alloc_context3(x264));
  h264codec_encode encoder(x264, encoder_context.get());
  encoder.set_params(floor_bit_rate, width, height, AV_PIX_FMT_YUYV422);
  encoder_context->framerate = AVRational{fps, 1};
  ASSERT_EQ(avcodec_open2(encoder_context.get(), x264, nullptr), 0);

  const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
  lrk::av_codec_context_ptr decoder_context(avcodec_alloc_context3(h264));
  ASSERT_EQ(avcodec_open2(decoder_context.get(), h264, nullptr), 0);
  h264codec_decode decoder(h264, decoder_context.get());

  const std::uint32_t first_value = 0xfffff000u;  // the clock wraps during the room
  std::vector<lrk::av_packet_ptr> packets;
  for (int i = 0; i < frames; ++i) {
    // What the test camera captures: a still pattern, a moving mark with
    // fresh grain under it, and the strip.
    std::vector<std::uint8_t> picture = make_picture(AV_PIX_FMT_YUYV422, width, height, i);
    capture_platform::gstreamer::paint_moving_mark(picture.data(), width * 2, width, height,
                                                   capture_platform::media_subtype::yuy2, i);
    time_strip::paint(picture.data(), width * 2, width, height, time_strip::pixel_layout::yuy2,
                      first_value + static_cast<std::uint32_t>(i * 33));
    for (auto& p : encoder.encode(picture.data(), static_cast<int>(picture.size()), width, height,
                                  i * 33))
      packets.push_back(std::move(p));
  }
  for (auto& p : encoder.flush()) packets.push_back(std::move(p));
  ASSERT_EQ(packets.size(), static_cast<std::size_t>(frames));

  std::vector<lrk::av_frame_ptr> pictures;
  for (const auto& p : packets) {
    if (lrk::av_frame_ptr f = decoder.decode(*p); f && f->data[0]) pictures.push_back(std::move(f));
    while (lrk::av_frame_ptr f = decoder.take_picture()) pictures.push_back(std::move(f));
  }
  ASSERT_GE(pictures.size(), static_cast<std::size_t>(frames - 20));

  time_strip::freshness fresh;
  int read = 0;
  for (const auto& picture : pictures) {
    const auto value = time_strip::read_bottom_up_bgr24(picture->data[0], width, height);
    if (!value || !fresh.is_fresh(*value)) continue;
    const std::uint32_t painted = first_value + static_cast<std::uint32_t>(picture->pts);
    EXPECT_EQ(*value, painted) << "picture at " << picture->pts << " ms";
    ++read;
  }
  std::printf("strips read: %d of %zu pictures\n", read, pictures.size());
  EXPECT_GE(read * 10, static_cast<int>(pictures.size()) * 9);
}

}  // namespace
