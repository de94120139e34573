// Modes a camera offers only in layouts the encoders do not take, made
// deliverable as YUY2 by converting every frame on the streaming thread:
// JPEG decoded (what most USB webcams give at 1280x720 and above at full
// rate), NV12 and I420 converted (what laptop and board cameras often give).
// Which conversion a capability needs, and where such capabilities go in a
// device's list.
#pragma once

#include <string>
#include <vector>

#include "platform/media_type.h"

namespace capture_platform::gstreamer {

enum class conversion {
  none,         // the device delivers the capability as it is
  decode_jpeg,  // JPEG decoded, then converted to YUY2
  convert_raw,  // another raw layout converted to YUY2
};

// The conversion between the device and the sink that `type` needs: a YUY2
// capability whose platform_format describes the device's JPEG, NV12 or
// I420 output. none for everything else.
conversion conversion_of(const media_type& type);

// `native` (a device's capabilities in the order its caps list them) with
// one YUY2 capability added per picture size the device offers as JPEG,
// NV12 or I420: that of the highest top rate, a raw conversion before a
// decode at equal rates. The format choice keeps the earliest of equal
// sizes and ignores rates, so a converted mode goes right before the
// device's own YUY2 and RGB24 modes of its size when none of them reaches
// its top rate; otherwise (or with none of its size) after all of the
// device's own modes.
std::vector<media_type> with_converted_modes(std::vector<media_type> native);

// The GStreamer elements that make a conversion, in pipeline order, and the
// caps they are held to: YUY2 in BT.601 limited range, what webcams deliver
// as YUY2 themselves (size and rate pass through unchanged).
std::vector<std::string> conversion_elements(conversion step);
std::string converted_caps();

}  // namespace capture_platform::gstreamer
