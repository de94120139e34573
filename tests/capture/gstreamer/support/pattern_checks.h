// The built-in cameras' pictures as the host gets them: the bars in the top
// half, the moving mark and the capture-time strip below.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/media_type.h"

namespace capture_gst_test {

// Bytes of one packed frame in the host's layout.
int frame_bytes(capture_platform::media_subtype layout, int width, int height);

// The checks every frame of the pattern passes: the bars left to right in
// the top half, every row of the top half alike (a stride or padding
// mistake shears them), and the frame's size.
void expect_pattern(const std::vector<std::uint8_t>& frame, capture_platform::media_subtype layout,
                    int width, int height);

// Where the mark of a frame starts on the middle row of its band, or -1.
int mark_column(const std::vector<std::uint8_t>& frame, capture_platform::media_subtype layout,
                int width, int height);

// The capture time the camera drew into the frame's strip.
std::optional<std::uint32_t> strip_time(const std::vector<std::uint8_t>& frame,
                                        capture_platform::media_subtype layout, int width,
                                        int height);

}  // namespace capture_gst_test
