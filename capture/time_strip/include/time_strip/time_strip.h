// The capture-time strip of castbay's test-pattern camera: the monotonic
// clock in milliseconds at the moment a frame was captured, drawn as a row
// of black and white 16x16 cells at the bottom of the picture, so that a
// watcher can tell how long the frame took to reach it. Cells are aligned
// to the encoder's macroblocks and carry a fixed marker and a CRC, so that
// a strip the encoder damaged or only half updated is refused, never
// misread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace time_strip {

constexpr int cell_size = 16;
constexpr int marker_bits = 8;
constexpr int value_bits = 32;
constexpr int check_bits = 16;
constexpr int strip_bits = marker_bits + value_bits + check_bits;
using strip_code = std::array<bool, strip_bits>;

// Where the strip's cells lie in a picture of a given size, in picture rows
// counted from the top. Bit i is the cell at column i % columns, row i / columns.
struct strip_place {
  int columns = 0;  // cells per row, from the left edge
  int rows = 0;
  int top = 0;      // first picture row of the strip; a multiple of cell_size
};

// The strip's place, or nothing when the picture is too small for the whole
// strip within its bottom quarter.
std::optional<strip_place> place_for(int width, int height);

// Marker, value and check bits of a value, and the value of a code whose
// marker and check hold.
strip_code encode(std::uint32_t value);
std::optional<std::uint32_t> decode(const strip_code& code);

enum class pixel_layout {
  yuy2,   // Y0 U Y1 V per pixel pair
  bgr24,  // B, G, R per pixel
};

// Draws the strip of `value` into a picture whose top row starts at `top_row`
// and whose rows are `stride` bytes apart (negative for a picture stored
// bottom row first, with top_row then pointing at its last row in memory).
// Cells not used by the code are black. Does nothing if the strip does not fit.
void paint(std::uint8_t* top_row, std::ptrdiff_t stride, int width, int height,
           pixel_layout layout, std::uint32_t value);

// Reads the strip back from a BGR24 picture (same addressing as paint). No
// value when a cell is neither clearly black nor clearly white, or the
// marker or check does not hold.
std::optional<std::uint32_t> read_bgr24(const std::uint8_t* top_row, std::ptrdiff_t stride,
                                        int width, int height);
// The same for packed rows of width x 3 bytes, bottom row first: the
// player's pictures.
std::optional<std::uint32_t> read_bottom_up_bgr24(const std::uint8_t* bytes, int width,
                                                  int height);

// The clock the strip carries: the monotonic clock in milliseconds, kept
// to 32 bits. The same on every process of a machine.
std::uint32_t clock_ms();

// `later - earlier` in milliseconds, taken modulo 2^32, so that a clock
// that wrapped (after 49 days) still gives the right small difference.
inline std::int32_t elapsed_ms(std::uint32_t later, std::uint32_t earlier) {
  return static_cast<std::int32_t>(later - earlier);
}

// Keeps the newest value read: a strip the encoder carried over from an
// earlier picture checks out but is stale, and is not counted again.
class freshness {
 public:
  // True for the first value and for any value newer than the newest so far.
  bool is_fresh(std::uint32_t value);

 private:
  std::optional<std::uint32_t> newest_;
};

}  // namespace time_strip
