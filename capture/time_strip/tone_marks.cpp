/*
 * Decides from the capture clock whether the tone is inverted, and inverts in place each PCM frame
 * whose computed capture time falls in a mark.
 */
#include "time_strip/tone_marks.h"

#include <cstring>

namespace time_strip {

bool tone_inverted_at(std::int64_t capture_ns) {
  constexpr std::int64_t second_ns = 1'000'000'000;
  std::int64_t in_second = capture_ns % second_ns;
  // C++ % keeps the dividend's sign, so a negative time is brought into one second. Example: -1 ns
  // becomes 999999999, the 999th ms, which is not inverted.
  if (in_second < 0) in_second += second_ns;
  const std::int64_t ms = in_second / 1'000'000;
  return (ms >= whole_second_mark_ms && ms < whole_second_mark_ms + whole_second_span_ms) ||
         (ms >= half_second_mark_ms && ms < half_second_mark_ms + half_second_span_ms);
}

void mark_tone(std::uint8_t* pcm, std::size_t frames, int channels, int bits_per_sample,
               int sample_rate, std::int64_t first_ns) {
  if (!pcm || channels <= 0 || sample_rate <= 0) return;
  if (bits_per_sample != 16 && bits_per_sample != 8) return;
  const std::size_t frame_bytes = static_cast<std::size_t>(channels) * (bits_per_sample / 8);
  for (std::size_t i = 0; i < frames; ++i) {
    // Each frame's time is computed from the first frame's, so no rounding accumulates. Example:
    // at 48000 Hz, frame 48 lies 1 ms later.
    const std::int64_t at =
        first_ns + static_cast<std::int64_t>(i) * 1'000'000'000 / sample_rate;
    if (!tone_inverted_at(at)) continue;
    std::uint8_t* frame = pcm + i * frame_bytes;
    for (int c = 0; c < channels; ++c) {
      // 8-bit samples mirror around 128 as 256 - v, and 0, which would give 256, becomes 255.
      if (bits_per_sample == 16) {
        std::int16_t v;
        std::memcpy(&v, frame + c * 2, 2);
        // Negating -32768 would overflow int16, so it maps to 32767.
        v = v == INT16_MIN ? INT16_MAX : static_cast<std::int16_t>(-v);
        std::memcpy(frame + c * 2, &v, 2);
      } else {
        // Unsigned 8-bit: silence is 128.
        frame[c] = static_cast<std::uint8_t>(frame[c] == 0 ? 255 : 256 - frame[c]);
      }
    }
  }
}

}  // namespace time_strip
