// Reads back the stream time that the numbered test streams carry in their
// content (tests/support/stream_feeder.h): the number in a picture's strip,
// the pauses of the marked tone in delivered sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lrk::test {

// The number of a numbered picture (bottom-up BGR24), read from its strip;
// -1 when it does not read clean: not a numbered picture, or one stored the
// wrong way up (the strip belongs at the bottom, the grey bar top left).
int picture_number(const unsigned char* bgr, int width, int height);

// A pause of the marked tone in delivered sound, in frames (one sample per
// channel) counted from the first delivered one.
struct tone_pause {
  std::size_t start;  // the first frame after the tone stopped
  std::size_t end;    // the frame where it starts again
  int sample_rate;
  double length_ms() const { return (end - start) * 1000.0 / sample_rate; }
};

// The pauses of channel 0 of `interleaved` that begin and end within frames [from, to).
std::vector<tone_pause> find_tone_pauses(const std::vector<int16_t>& interleaved, int channels,
                                         int sample_rate, std::size_t from, std::size_t to);

// Second k of the stream pauses for 60 * (1 + k % 4) ms: k % 4 for a pause
// that long as delivered at the stream's pace, -1 when none fits.
int pause_second_mod_4(const tone_pause& pause);

// The tone's frequency over frames [from, to) from the zero crossings of
// channel 0 within the tone, its pauses and their edges left out; 0 when
// there is too little tone.
double marked_tone_frequency(const std::vector<int16_t>& interleaved, int channels, int sample_rate,
                             std::size_t from, std::size_t to);

}  // namespace lrk::test
