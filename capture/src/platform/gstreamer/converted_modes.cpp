#include "platform/gstreamer/converted_modes.h"

#include <gst/gst.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/gstreamer/gst_holders.h"
#include "platform/gstreamer/gst_runtime.h"

namespace capture_platform::gstreamer {
namespace {

// The device layouts a conversion turns into YUY2.
struct convertible_layout {
  const char* media;
  const char* format;  // null: any (JPEG has no format field)
  conversion step;
};
constexpr std::array<convertible_layout, 3> convertible_layouts{{
    {"image/jpeg", nullptr, conversion::decode_jpeg},
    {"video/x-raw", "NV12", conversion::convert_raw},
    {"video/x-raw", "I420", conversion::convert_raw},
}};

// The conversion that makes YUY2 of the layout the caps text names first.
conversion conversion_from(const std::string& platform_format) {
  if (platform_format.empty() || !ensure_gstreamer()) return conversion::none;
  gst_caps_ptr caps(gst_caps_from_string(platform_format.c_str()));
  if (!caps || gst_caps_get_size(caps.get()) == 0) return conversion::none;
  const GstStructure* structure = gst_caps_get_structure(caps.get(), 0);
  const gchar* format = gst_structure_get_string(structure, "format");
  for (const auto& layout : convertible_layouts) {
    if (!gst_structure_has_name(structure, layout.media)) continue;
    if (!layout.format || (format && std::strcmp(format, layout.format) == 0)) return layout.step;
  }
  return conversion::none;
}

bool same_size(const media_type& a, const media_type& b) {
  return a.width == b.width && a.height == b.height;
}

// Whether `a`'s top rate is at least `b`'s: any rate reaches an unknown one
// (interval 0), an unknown one reaches no known one.
bool reaches_rate(const media_type& a, const media_type& b) {
  if (b.avg_time_per_frame <= 0) return true;
  return a.avg_time_per_frame > 0 && a.avg_time_per_frame <= b.avg_time_per_frame;
}

// A converted mode and the conversion that makes it.
struct converted_mode {
  media_type type;
  conversion step;
};

// Of two converted modes of one size, whether `a` is the better one: the
// faster, else a raw conversion over a decode.
bool better(const converted_mode& a, const converted_mode& b) {
  if (!reaches_rate(b.type, a.type)) return true;
  if (!reaches_rate(a.type, b.type)) return false;
  return a.step == conversion::convert_raw && b.step == conversion::decode_jpeg;
}

// The layouts the encoders take, as a device's own caps give them.
bool is_deliverable(const media_type& type) {
  return type.subtype == media_subtype::yuy2 || type.subtype == media_subtype::rgb24;
}

}  // namespace

conversion conversion_of(const media_type& type) {
  if (type.subtype != media_subtype::yuy2) return conversion::none;
  return conversion_from(type.platform_format);
}

std::vector<media_type> with_converted_modes(std::vector<media_type> native) {
  std::vector<converted_mode> converted;  // one per size, in the order of first appearance
  for (const media_type& type : native) {
    if (is_deliverable(type)) continue;
    const conversion step = conversion_from(type.platform_format);
    if (step == conversion::none) continue;
    converted_mode made{
        make_video_type(media_subtype::yuy2, type.width, type.height, type.avg_time_per_frame),
        step};
    made.type.platform_format = type.platform_format;
    const auto same = std::find_if(converted.begin(), converted.end(), [&](const converted_mode& c) {
      return same_size(c.type, made.type);
    });
    if (same == converted.end())
      converted.push_back(std::move(made));
    else if (better(made, *same))
      *same = std::move(made);
  }
  // Each goes right before the first of the device's own YUY2 and RGB24
  // modes of its size when none of them is as fast, else after them all.
  std::vector<std::vector<media_type>> before(native.size());
  std::vector<media_type> after;
  for (converted_mode& made : converted) {
    std::size_t first = native.size();
    bool reached = false;
    for (std::size_t i = 0; i < native.size(); ++i) {
      if (!is_deliverable(native[i]) || !same_size(native[i], made.type)) continue;
      first = std::min(first, i);
      reached = reached || reaches_rate(native[i], made.type);
    }
    (first < native.size() && !reached ? before[first] : after).push_back(std::move(made.type));
  }
  std::vector<media_type> listed;
  for (std::size_t i = 0; i < native.size(); ++i) {
    for (media_type& made : before[i]) listed.push_back(std::move(made));
    listed.push_back(std::move(native[i]));
  }
  for (media_type& made : after) listed.push_back(std::move(made));
  return listed;
}

std::vector<std::string> conversion_elements(conversion step) {
  switch (step) {
    // jpegdec gives planar 4:2:0 or 4:2:2, never YUY2.
    case conversion::decode_jpeg: return {"jpegdec", "videoconvert"};
    case conversion::convert_raw: return {"videoconvert"};
    case conversion::none: break;
  }
  return {};
}

std::string converted_caps() {
  // JPEG is full range; without a range the conversion would keep it, and
  // the encoders take YUY2 as limited range.
  return "video/x-raw, format=(string)YUY2, colorimetry=(string)bt601";
}

}  // namespace capture_platform::gstreamer
