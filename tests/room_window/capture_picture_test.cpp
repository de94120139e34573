// The preview's conversion of captured frames: YUY2 (top row first) and
// RGB24 (B, G, R, bottom row first) become upright pictures with the right
// colours at every pixel, over sizes down to a single pixel and odd ones;
// frames shorter than their format are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture_picture.h"

namespace {

struct colour {
  int r, g, b;
  int y, u, v;  // BT.601, limited range
};
// The four quarters of the upright picture: top left, top right, bottom
// left, bottom right.
constexpr colour quarters[4] = {
    {255, 0, 0, 81, 90, 240},     // red
    {0, 255, 0, 145, 54, 34},     // green
    {0, 0, 255, 41, 240, 110},    // blue
    {255, 255, 255, 235, 128, 128},  // white
};

struct frame_case {
  int width, height, bits_per_pixel;
};

std::string case_name(const testing::TestParamInfo<frame_case>& info) {
  return (info.param.bits_per_pixel == 16 ? "yuy2_" : "rgb24_") + std::to_string(info.param.width) +
         "x" + std::to_string(info.param.height);
}

class capture_picture_sizes : public testing::TestWithParam<frame_case> {
 protected:
  // Which quarter an upright pixel is in. YUY2's split falls on an even
  // column, so that no chroma pair spans two colours.
  int quarter(int x, int y) const {
    const frame_case& c = GetParam();
    int split_x = c.width / 2;
    if (c.bits_per_pixel == 16) split_x -= split_x % 2;
    return (x >= split_x ? 1 : 0) + (y >= c.height / 2 ? 2 : 0);
  }

  // The frame as the capture library hands it over.
  std::vector<unsigned char> frame() const {
    const frame_case& c = GetParam();
    std::vector<unsigned char> bytes;
    if (c.bits_per_pixel == 16) {
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; x += 2) {
          const colour& q = quarters[quarter(x, y)];
          bytes.insert(bytes.end(), {uint8_t(q.y), uint8_t(q.u), uint8_t(q.y), uint8_t(q.v)});
        }
    } else {
      for (int y = c.height - 1; y >= 0; --y)  // bottom row first
        for (int x = 0; x < c.width; ++x) {
          const colour& q = quarters[quarter(x, y)];
          bytes.insert(bytes.end(), {uint8_t(q.b), uint8_t(q.g), uint8_t(q.r)});
        }
    }
    return bytes;
  }
};

TEST_P(capture_picture_sizes, converts_upright_with_every_pixel_right) {
  const frame_case& c = GetParam();
  capture_picture converter;
  ASSERT_TRUE(converter.set_format(c.width, c.height, c.bits_per_pixel));
  const std::vector<unsigned char> bytes = frame();
  const QImage picture = converter.convert(bytes.data(), static_cast<int>(bytes.size()));
  ASSERT_FALSE(picture.isNull());
  ASSERT_EQ(picture.width(), c.width);
  ASSERT_EQ(picture.height(), c.height);
  int wrong = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const QRgb pixel = picture.pixel(x, y);
      const colour& q = quarters[quarter(x, y)];
      if (std::abs(qRed(pixel) - q.r) > 8 || std::abs(qGreen(pixel) - q.g) > 8 ||
          std::abs(qBlue(pixel) - q.b) > 8) {
        if (++wrong <= 3)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << qRed(pixel) << "," << qGreen(pixel) << ","
                        << qBlue(pixel) << ", not " << q.r << "," << q.g << "," << q.b;
      }
    }
  EXPECT_EQ(wrong, 0);

  // The same converter again: a second picture of its own.
  const QImage again = converter.convert(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(again, picture);
  EXPECT_NE(again.constBits(), picture.constBits());
}

TEST_P(capture_picture_sizes, refuses_a_short_frame) {
  const frame_case& c = GetParam();
  capture_picture converter;
  ASSERT_TRUE(converter.set_format(c.width, c.height, c.bits_per_pixel));
  const std::vector<unsigned char> bytes = frame();
  EXPECT_TRUE(converter.convert(bytes.data(), static_cast<int>(bytes.size()) - 1).isNull());
  EXPECT_TRUE(converter.convert(nullptr, static_cast<int>(bytes.size())).isNull());
}

INSTANTIATE_TEST_SUITE_P(frames, capture_picture_sizes,
                         testing::Values(frame_case{2, 1, 16}, frame_case{2, 2, 16}, frame_case{6, 5, 16},
                                         frame_case{318, 239, 16}, frame_case{320, 240, 16},
                                         frame_case{642, 481, 16}, frame_case{1282, 721, 16},
                                         frame_case{1, 1, 24}, frame_case{1, 2, 24}, frame_case{3, 1, 24},
                                         frame_case{5, 7, 24}, frame_case{321, 241, 24},
                                         frame_case{640, 480, 24}, frame_case{1279, 719, 24}),
                         case_name);

TEST(capture_picture, refuses_formats_it_cannot_show) {
  capture_picture converter;
  EXPECT_FALSE(converter.set_format(3, 2, 16));  // YUY2 of an odd width
  EXPECT_FALSE(converter.set_format(4, 2, 32));
  EXPECT_FALSE(converter.set_format(0, 2, 24));
  EXPECT_FALSE(converter.set_format(4, 0, 24));
  const std::vector<unsigned char> bytes(64, 0);
  EXPECT_TRUE(converter.convert(bytes.data(), static_cast<int>(bytes.size())).isNull());
  // A refused format also ends the one before.
  ASSERT_TRUE(converter.set_format(2, 2, 24));
  EXPECT_FALSE(converter.convert(bytes.data(), 12).isNull());
  EXPECT_FALSE(converter.set_format(2, 2, 8));
  EXPECT_TRUE(converter.convert(bytes.data(), 12).isNull());
}

}  // namespace
