/*
 * Pure format rules over a capability list: which video and audio types are acceptable, the video
 * format nearest a requested size, the exact audio match, and conversions between frame intervals
 * in 100 ns units and frames per second. Each function reads only its arguments.
 */
#include "devices/format_choice.h"

#include <cmath>
#include <cstdlib>
#include <limits>

using capture_platform::format_type;
using capture_platform::media_subtype;
using capture_platform::media_type;

namespace format_choice {

bool is_acceptable_video(const media_type& type) {
  return type.format == format_type::video_info &&
         type.format_size >= capture_platform::video_info_block_size &&
         (type.subtype == media_subtype::rgb24 || type.subtype == media_subtype::yuy2) &&
         type.width > 0 && type.height > 0;
}

namespace {
// A request without a height has no aspect to be near.
float aspect(int width, int height) {
  // With a wanted aspect of 0, the tie-break among near-equal widths favours the smallest aspect.
  if (height == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(width) / static_cast<double>(height));
}
// Wide enough for any two ints.
std::int64_t distance(int a, int b) { return std::llabs(std::int64_t{a} - std::int64_t{b}); }
}  // namespace

std::optional<std::size_t> choose_video_format(const std::vector<media_type>& formats, int width,
                                               int height) {
  std::optional<std::size_t> choice;
  const float wanted_aspect = aspect(width, height);
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const media_type& candidate = formats[i];
    if (!is_acceptable_video(candidate)) continue;
    // The first acceptable format holds the choice until a closer one appears; unacceptable ones
    // are never chosen.
    if (!choice) {
      choice = i;
      continue;
    }
    const media_type& current = formats[*choice];
    if (distance(candidate.width, width) < distance(current.width, width)) {
      choice = i;
    } else if (std::fabs(1.0 - static_cast<double>(candidate.width) / current.width) < 0.01 &&
               std::fabs(aspect(current.width, current.height) - wanted_aspect) >
                   std::fabs(aspect(candidate.width, candidate.height) - wanted_aspect)) {
      // Example, 640x360 wanted: a 640x360 candidate replaces a 640x480 choice, both widths 0
      // away, since |1.333 - 1.778| exceeds |1.778 - 1.778|.
      choice = i;
    }
  }
  return choice;
}

int fps_of_interval(std::int64_t interval) {
  // An interval of 0 (or none that makes sense) is what an open-ended rate
  // range reports: 5 fps. From 1 (10,000,000 fps) up, the rate fits an int.
  if (interval <= 0) interval = 2000000;
  // Example: 333333 gives 1 / 0.0333333 = 30.00003, truncated to 30; 2000000 gives 5.
  return static_cast<int>(1.0 / (static_cast<double>(interval) * 0.0000001));
}

std::int64_t interval_of_fps(int fps) {
  // A rate below 1 would divide by zero or run backwards.
  if (fps < 1) fps = 1;
  // Example: 30 fps gives 1 / 0.000003 = 333333.33, truncated to 333333; 1 fps gives 10,000,000.
  return static_cast<std::int64_t>(1.0 / (fps * 0.0000001));
}

int video_bit_rate(int width, int height, float quality) {
  const float rate = (static_cast<float>(width) * quality) * static_cast<float>(height);
  // A zero or negative product, or NaN from the quality, gives 0.
  if (!(rate > 0.0f)) return 0;
  // The int maximum rounds up to 2^31 as a float, so any rate below it fits the cast.
  if (rate >= static_cast<float>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  return static_cast<int>(rate);
}

bool is_acceptable_audio(const media_type& type) {
  return type.format == format_type::wave_format_ex && type.subtype == media_subtype::pcm &&
         type.format_size >= capture_platform::wave_format_block_size;
}

std::optional<std::size_t> choose_audio_format(const std::vector<media_type>& formats,
                                               int channels, int sample_rate,
                                               int bits_per_sample) {
  // Exact match on all three values; the earliest in list order wins.
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const media_type& f = formats[i];
    if (is_acceptable_audio(f) && f.channels == channels && f.samples_per_sec == sample_rate &&
        f.bits_per_sample == bits_per_sample)
      return i;
  }
  return std::nullopt;
}

}  // namespace format_choice
