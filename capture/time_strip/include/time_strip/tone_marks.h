// The capture-time marks of castbay's test-tone microphone: the sound's
// counterpart of the camera's strip. The 1 kHz tone is played inverted
// (its phase turned by half a cycle) for the first 100 ms of every whole
// second of the capture clock (the strip's monotonic milliseconds) and for
// the first 50 ms of every half second, so that its phase turns four times
// a second at known moments. A watcher finds the turns in the decoded
// sound and tells the whole second's pair (100 ms apart) from the half
// second's (50 ms apart), which gives the capture time of the sound it was
// handed, to within a millisecond or two, after AAC too. The tone's
// frequency and level stay as they were: a turn adds or removes at most
// one zero crossing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace time_strip {

// Where the marks lie in the capture clock's second (ms): the tone turns at
// each of these, and back again at the end of its span.
constexpr int whole_second_mark_ms = 0;
constexpr int whole_second_span_ms = 100;
constexpr int half_second_mark_ms = 500;
constexpr int half_second_span_ms = 50;

// Whether the tone is inverted at this moment of the capture clock (ns).
bool tone_inverted_at(std::int64_t capture_ns);

// Inverts, in place, the samples of interleaved PCM (16-bit signed or 8-bit
// unsigned) whose capture time falls in a mark's span; the first frame was
// captured at `first_ns` and the others one sample period apart.
void mark_tone(std::uint8_t* pcm, std::size_t frames, int channels, int bits_per_sample,
               int sample_rate, std::int64_t first_ns);

}  // namespace time_strip
