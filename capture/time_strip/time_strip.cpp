/*
 * Turns a 32-bit clock value into 56 cells and back. encode() writes marker, value and CRC most
 * significant bit first, and decode() reads them in the same order and checks both. place_for()
 * fixes the cell grid, which paint() fills in BGR24 or YUY2. read_bgr24() samples that grid by
 * averaging each cell's inner pixels into luma, and any cell in the middle band refuses the whole
 * strip. freshness compares values modulo 2^32, so a repeated or older strip is not counted.
 */
#include "time_strip/time_strip.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace time_strip {
namespace {

// Fixed bits before the value: a picture region that merely happens to be
// dark or bright does not look like a strip.
constexpr std::uint8_t marker = 0xb4;

// CRC-16/CCITT-FALSE over the value's four bytes, most significant first.
std::uint16_t check_of(std::uint32_t value) {
  std::uint16_t crc = 0xffff;
  // Each byte is XORed into the high half and shifted out one bit at a time, most significant byte
  // first.
  for (int shift = 24; shift >= 0; shift -= 8) {
    crc ^= static_cast<std::uint16_t>(((value >> shift) & 0xff) << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

template <typename Word>
void put_bits(strip_code& code, int& at, Word word, int count) {
  // Most significant bit first: put_bits(code, at, 5, 3) writes 1, 0, 1 and advances at by 3.
  for (int i = count - 1; i >= 0; --i) code[at++] = (word >> i) & 1;
}

template <typename Word>
Word take_bits(const strip_code& code, int& at, int count) {
  Word word = 0;
  // Inverse of put_bits: reading 1, 0, 1 back gives 5.
  for (int i = 0; i < count; ++i) word = static_cast<Word>((word << 1) | (code[at++] ? 1 : 0));
  return word;
}

// Cells are judged on their middle, away from the edges that the encoder's
// deblocking and chroma subsampling blur into the neighbours.
constexpr int sample_margin = 4;
// Luma of a cell's middle: at most this is black, at least that is white,
// anything between is a damaged cell.
constexpr int black_at_most = 96;
constexpr int white_at_least = 160;

std::uint8_t* cell_row(std::uint8_t* top_row, std::ptrdiff_t stride, int row) {
  // stride may be negative, so a growing row steps backwards in memory for a bottom-up picture.
  return top_row + stride * row;
}

}  // namespace

std::optional<strip_place> place_for(int width, int height) {
  if (width < cell_size || height < cell_size) return std::nullopt;
  strip_place place;
  // Example: 640x480 gives 40 columns, (56 + 39) / 40 = 2 rows and top (30 - 2) * 16 = 448, which
  // is not above 480 - 120 = 360, so the strip fits.
  place.columns = std::min(width / cell_size, strip_bits);
  place.rows = (strip_bits + place.columns - 1) / place.columns;
  place.top = (height / cell_size - place.rows) * cell_size;
  // Only the bottom quarter: the rest of the picture is the pattern's.
  if (place.top < height - height / 4) return std::nullopt;
  return place;
}

strip_code encode(std::uint32_t value) {
  strip_code code{};
  int at = 0;
  put_bits(code, at, marker, marker_bits);
  put_bits(code, at, value, value_bits);
  put_bits(code, at, check_of(value), check_bits);
  return code;
}

std::optional<std::uint32_t> decode(const strip_code& code) {
  int at = 0;
  if (take_bits<std::uint8_t>(code, at, marker_bits) != marker) return std::nullopt;
  const auto value = take_bits<std::uint32_t>(code, at, value_bits);
  if (take_bits<std::uint16_t>(code, at, check_bits) != check_of(value)) return std::nullopt;
  return value;
}

void paint(std::uint8_t* top_row, std::ptrdiff_t stride, int width, int height,
           pixel_layout layout, std::uint32_t value) {
  const std::optional<strip_place> place = place_for(width, height);
  if (!place) return;
  const strip_code code = encode(value);
  // Cells past the 56th stay black. Example: 40 columns and 2 rows give 80 cells, 24 of them
  // unused.
  for (int i = 0; i < place->columns * place->rows; ++i) {
    const bool white = i < strip_bits && code[i];
    const int x = (i % place->columns) * cell_size;
    const int y = place->top + (i / place->columns) * cell_size;
    for (int row = y; row < y + cell_size; ++row) {
      std::uint8_t* line = cell_row(top_row, stride, row);
      if (layout == pixel_layout::bgr24) {
        // Black or white in all three bytes of each of the cell's 16 pixels.
        std::memset(line + x * 3, white ? 255 : 0, cell_size * 3);
      } else {
        for (int pair = x; pair < x + cell_size; pair += 2) {
          std::uint8_t* pixels = line + pair * 2;
          // YUY2 holds two pixels in four bytes. Both luma bytes get the limited-range black or
          // white level, and both chroma bytes get the neutral 128.
          pixels[0] = pixels[2] = white ? 235 : 16;
          pixels[1] = pixels[3] = 128;
        }
      }
    }
  }
}

std::optional<std::uint32_t> read_bgr24(const std::uint8_t* top_row, std::ptrdiff_t stride,
                                        int width, int height) {
  const std::optional<strip_place> place = place_for(width, height);
  if (!place) return std::nullopt;
  strip_code code{};
  // side is 8: an 8x8 block starting 4 pixels into each 16x16 cell.
  constexpr int side = cell_size - 2 * sample_margin;
  for (int i = 0; i < strip_bits; ++i) {
    const int x = (i % place->columns) * cell_size + sample_margin;
    const int y = place->top + (i / place->columns) * cell_size + sample_margin;
    int sum = 0;
    for (int row = y; row < y + side; ++row) {
      const std::uint8_t* pixel = top_row + stride * row + x * 3;
      for (int column = 0; column < side; ++column, pixel += 3)
        sum += (29 * pixel[0] + 150 * pixel[1] + 77 * pixel[2]) >> 8;
    }
    const int luma = sum / (side * side);
    // Example: a mean of 120 lies between 96 and 160, so the strip is refused rather than read as
    // either bit.
    if (luma > black_at_most && luma < white_at_least) return std::nullopt;
    code[i] = luma >= white_at_least;
  }
  return decode(code);
}

std::optional<std::uint32_t> read_bottom_up_bgr24(const std::uint8_t* bytes, int width,
                                                  int height) {
  if (!bytes || width <= 0 || height <= 0) return std::nullopt;
  const std::ptrdiff_t row_bytes = static_cast<std::ptrdiff_t>(width) * 3;
  // Starts at the last row in memory, which is the picture's top, and steps back one packed row
  // per picture row.
  return read_bgr24(bytes + row_bytes * (height - 1), -row_bytes, width, height);
}

std::uint32_t clock_ms() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the low 32 bits, so the value wraps about every 49.7 days, and elapsed_ms
  // absorbs the wrap.
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

bool freshness::is_fresh(std::uint32_t value) {
  // Example: newest 0xfffffff0 and value 5 give an elapsed 21, which is positive, so the wrapped
  // value is fresh; an equal value gives 0 and is stale.
  if (newest_ && elapsed_ms(value, *newest_) <= 0) return false;
  newest_ = value;
  return true;
}

}  // namespace time_strip
