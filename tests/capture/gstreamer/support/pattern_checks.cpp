/*
 * Checks captured frames of the built-in test pattern in the host's layout, using the pixel and
 * row readers of picture_checks. The bars and a uniform top half are checked together with the
 * frame size, the moving mark is located on its band's middle row, and the capture-time strip is
 * copied into BGR for the strip reader.
 */
#include "pattern_checks.h"

#include <gtest/gtest.h>

#include "picture_checks.h"
#include "platform/gstreamer/moving_mark.h"
#include "time_strip/time_strip.h"

namespace capture_gst_test {

using capture_platform::media_subtype;

int frame_bytes(media_subtype layout, int width, int height) {
  // RGB24 has 3 bytes per pixel and the other layout 2, e.g. 320 by 240 RGB24 is 230400 bytes.
  return (layout == media_subtype::rgb24 ? 3 : 2) * width * height;
}

void expect_pattern(const std::vector<std::uint8_t>& frame, media_subtype layout, int width,
                    int height) {
  ASSERT_EQ(static_cast<int>(frame.size()), frame_bytes(layout, width, height));
  // Narrow YUY2 pictures blend neighbouring bars in their shared chroma.
  if (width >= 64 && height >= 8) {
    // Read at an eighth of the height and at the last row of the top half.
    EXPECT_EQ(bar_colours(frame, layout, width, height, height / 8), smpte_bar_colours());
    EXPECT_EQ(bar_colours(frame, layout, width, height, height / 2 - 1), smpte_bar_colours());
  }
  const auto top_row = picture_row(frame, layout, width, height, 0);
  // Every row of the top half must equal row 0 byte for byte, so a misplaced row fails.
  for (int y = 1; y < height / 2; ++y)
    ASSERT_EQ(picture_row(frame, layout, width, height, y), top_row) << "row " << y;
}

int mark_column(const std::vector<std::uint8_t>& frame, media_subtype layout, int width, int height) {
  const auto place = capture_platform::gstreamer::moving_mark_place(width, height, 0);
  // The mark's place for frame 0 gives its band; the run searched for must be at least the mark's
  // full width, on the band's middle row.
  return first_black_run(frame, layout, width, height, place.y + place.size / 2, place.size);
}

std::optional<std::uint32_t> strip_time(const std::vector<std::uint8_t>& frame, media_subtype layout,
                                        int width, int height) {
  const auto place = time_strip::place_for(width, height);
  // Frames with no strip place give no time.
  if (!place) return std::nullopt;
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3, 0);
  // Only rows from the strip's top down are converted, top row first; the rows above stay zero in
  // the buffer the reader receives.
  for (int y = place->top; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const rgb pixel = host_pixel(frame, layout, width, height, x, y);
      std::uint8_t* to = &bgr[(static_cast<std::size_t>(y) * width + x) * 3];
      to[0] = static_cast<std::uint8_t>(pixel.b);
      to[1] = static_cast<std::uint8_t>(pixel.g);
      to[2] = static_cast<std::uint8_t>(pixel.r);
    }
  return time_strip::read_bgr24(bgr.data(), width * 3, width, height);
}

}  // namespace capture_gst_test
