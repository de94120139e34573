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

// Whether `a`'s top rate is at least `b`'s; an unknown rate (interval 0)
// reaches nothing but another unknown one.
bool reaches_rate(const media_type& a, const media_type& b) {
  if (b.avg_time_per_frame <= 0) return true;
  return a.avg_time_per_frame > 0 && a.avg_time_per_frame <= b.avg_time_per_frame;
}

// Of two converted modes of one size, whether `a` is the better one.
bool better_converted(const media_type& a, const media_type& b) {
  if (!reaches_rate(b, a)) return true;
  if (!reaches_rate(a, b)) return false;
  return conversion_of(a) == conversion::convert_raw && conversion_of(b) == conversion::decode_jpeg;
}

// A mode the device delivers as the encoders take it.
bool is_native_deliverable(const media_type& type) {
  return (type.subtype == media_subtype::yuy2 || type.subtype == media_subtype::rgb24) &&
         conversion_of(type) == conversion::none;
}

}  // namespace

conversion conversion_of(const media_type& type) {
  if (type.subtype != media_subtype::yuy2) return conversion::none;
  return conversion_from(type.platform_format);
}

std::vector<media_type> with_converted_modes(std::vector<media_type> native) {
  std::vector<media_type> converted;  // one per size, in the order of first appearance
  for (const media_type& type : native) {
    if (type.subtype == media_subtype::yuy2 || type.subtype == media_subtype::rgb24) continue;
    if (conversion_from(type.platform_format) == conversion::none) continue;
    media_type made =
        make_video_type(media_subtype::yuy2, type.width, type.height, type.avg_time_per_frame);
    made.platform_format = type.platform_format;
    const auto same = std::find_if(converted.begin(), converted.end(),
                                   [&](const media_type& c) { return same_size(c, made); });
    if (same == converted.end())
      converted.push_back(std::move(made));
    else if (better_converted(made, *same))
      *same = std::move(made);
  }
  std::vector<media_type> listed = std::move(native);
  std::vector<media_type> after;
  for (media_type& made : converted) {
    auto first_native = listed.end();
    bool native_reaches = false;
    for (auto it = listed.begin(); it != listed.end(); ++it) {
      if (!same_size(*it, made) || !is_native_deliverable(*it)) continue;
      if (first_native == listed.end()) first_native = it;
      native_reaches = native_reaches || reaches_rate(*it, made);
    }
    if (first_native != listed.end() && !native_reaches)
      listed.insert(first_native, std::move(made));
    else
      after.push_back(std::move(made));
  }
  listed.insert(listed.end(), std::make_move_iterator(after.begin()),
                std::make_move_iterator(after.end()));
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
