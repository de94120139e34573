#include "stream_marks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lrk::test {
namespace {

constexpr int strip_rows = 16;
constexpr int cell_width = 20;
constexpr int bits = 16;

// The brightness of the pixel at column x of picture row y (0 = top).
int brightness(const unsigned char* bgr, int width, int height, int x, int y) {
  const unsigned char* p = bgr + (static_cast<std::size_t>(height - 1 - y) * width + x) * 3;
  return (p[0] + p[1] + p[2]) / 3;
}

// The loudness below which a sample of the tone counts as paused: a fifth
// of the loudest sample in the range.
int quiet_level(const std::vector<int16_t>& s, int channels, std::size_t from, std::size_t to) {
  int loudest = 0;
  for (std::size_t i = from; i < to; ++i) loudest = std::max(loudest, std::abs(static_cast<int>(s[i * channels])));
  return loudest / 5;
}

}  // namespace

int picture_number(const unsigned char* bgr, int width, int height) {
  if (!bgr || width < bits * cell_width || height < 4 * strip_rows) return -1;
  const int grey = brightness(bgr, width, height, 10, 10);
  if (grey < 150 || grey > 230) return -1;  // the bars' grey is not at the top left
  const int y = height - strip_rows / 2;
  int number = 0;
  for (int bit = 0; bit < bits; ++bit) {
    const int level = brightness(bgr, width, height, bit * cell_width + cell_width / 2, y);
    if (level > 170)
      number |= 1 << bit;
    else if (level >= 85)
      return -1;
  }
  return number;
}

std::vector<tone_pause> find_tone_pauses(const std::vector<int16_t>& interleaved, int channels,
                                         int sample_rate, std::size_t from, std::size_t to) {
  std::vector<tone_pause> pauses;
  if (channels <= 0 || sample_rate <= 0) return pauses;
  to = std::min(to, interleaved.size() / channels);
  if (from >= to) return pauses;
  const int quiet = quiet_level(interleaved, channels, from, to);
  // A sine is quiet near each zero crossing, for far less than this.
  const std::size_t shortest = static_cast<std::size_t>(sample_rate) * 30 / 1000;
  bool heard = false;
  std::size_t last_loud = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (std::abs(static_cast<int>(interleaved[i * channels])) <= quiet) continue;
    if (heard && i - last_loud > shortest) pauses.push_back({last_loud + 1, i, sample_rate});
    heard = true;
    last_loud = i;
  }
  return pauses;
}

int pause_second_mod_4(const tone_pause& pause) {
  const double steps = pause.length_ms() / 60.0;
  const double nearest = std::round(steps);
  if (nearest < 1 || nearest > 4 || std::abs(pause.length_ms() - nearest * 60.0) > 20.0) return -1;
  return static_cast<int>(nearest) - 1;
}

double marked_tone_frequency(const std::vector<int16_t>& interleaved, int channels, int sample_rate,
                             std::size_t from, std::size_t to) {
  if (channels <= 0 || sample_rate <= 0) return 0;
  to = std::min(to, interleaved.size() / channels);
  if (from >= to) return 0;
  // Runs of tone between the pauses, 5 ms off each edge.
  const std::size_t edge = static_cast<std::size_t>(sample_rate) * 5 / 1000;
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::size_t run_start = from;
  for (const tone_pause& p : find_tone_pauses(interleaved, channels, sample_rate, from, to)) {
    runs.emplace_back(run_start, p.start);
    run_start = p.end;
  }
  runs.emplace_back(run_start, to);
  std::size_t crossings = 0, frames = 0;
  for (auto [a, b] : runs) {
    if (b <= a + 2 * edge + 2) continue;
    a += edge;
    b -= edge;
    for (std::size_t i = a + 1; i < b; ++i)
      crossings += (interleaved[(i - 1) * channels] < 0) != (interleaved[i * channels] < 0);
    frames += b - a - 1;
  }
  if (frames < static_cast<std::size_t>(sample_rate) / 10) return 0;
  return crossings / 2.0 / (static_cast<double>(frames) / sample_rate);
}

}  // namespace lrk::test
