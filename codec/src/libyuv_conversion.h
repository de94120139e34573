// The picture conversions libyuv has. Where it has one it is the faster
// of the two libraries (its SIMD code is picked at run time, AVX2 where the
// CPU has it) and it reads and writes rows of exactly their width, so it
// needs neither a padded picture nor a copy into one. swscale stays for
// everything else: 9- to 16-bit layouts, RGB planes (GBRP), grey and
// paletted pictures, alpha, and every change of size.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

// Whether libyuv_to_bottom_up_bgr24 takes pictures of `format`.
bool libyuv_converts_to_bgr24(AVPixelFormat format);

// A decoded picture (format, width, height and planes set, top row first)
// to packed BGR24 at `dst`: rows of exactly width * 3 bytes, the bottom row
// first. The coefficients are the ones sws_scale uses, which decides by
// pixel format alone: BT.601, full range for the yuvj formats and limited
// for the others, whatever matrix or range the stream declares. False,
// with nothing written, for a picture it does not take.
bool libyuv_to_bottom_up_bgr24(const AVFrame& in, uint8_t* dst);

// Whether libyuv_to_i420 takes captured pictures of `format`.
bool libyuv_converts_to_i420(AVPixelFormat format);

// A captured picture of `format` to planar YUV 4:2:0 (BT.601 limited range)
// of the same size. `bottom_up`: the source's first row is the picture's
// last, and the result is upright. False, with nothing written, for a
// picture it does not take.
bool libyuv_to_i420(AVPixelFormat format, const uint8_t* const src[4], const int src_linesize[4],
                    int width, int height, bool bottom_up, uint8_t* const dst[4],
                    const int dst_linesize[4]);
