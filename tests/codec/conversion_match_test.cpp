// The wrappers' picture conversions against swscale doing the same job the
// way the wrappers did it before libyuv took the layouts it has: pixel by
// pixel over a table of sizes (odd ones, common ones, 1920x1080) and pixel
// formats, those libyuv takes and those it leaves to swscale. Also: a
// conversion keeps no buffer but the one it hands over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/h264codec_decode.h"
#include "codec/h264codec_encode.h"
#include "libyuv_cpu.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

using lrk::test::libyuv_any_simd;
using lrk::test::libyuv_avx2_and_later;
using lrk::test::libyuv_cpu_name;
using lrk::test::libyuv_cpu_without;

const bool quiet = (av_log_set_level(AV_LOG_ERROR), true);

struct size2 {
  int width, height;
};

const size2 sizes[] = {{2, 2},     {3, 3},     {5, 7},     {17, 15},    {33, 16},
                       {63, 2},    {65, 3},    {127, 9},   {426, 240},  {427, 241},
                       {854, 480}, {640, 360}, {1366, 768}, {1920, 1080}};

std::string name_of(AVPixelFormat format, size2 s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height) + " " + av_get_pix_fmt_name(format);
}

// Deterministic noise, so that a pixel taken from the wrong place shows.
uint8_t noise(int x, int y, int plane) {
  uint32_t v = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u ^
               static_cast<uint32_t>(plane) * 97u;
  v ^= v >> 15;
  v *= 2246822519u;
  v ^= v >> 13;
  return static_cast<uint8_t>(v);
}

// A triangle wave through 16..240 that moves by 1 per step: neighbours
// differ by at most 1, so libraries that place or filter subsampled chroma
// differently still agree to within a level.
int smooth(int t) { return 16 + std::abs(((t % 448) + 448) % 448 - 224); }

struct sample_range {
  int low, high;
};

sample_range range_of(AVPixelFormat f, bool chroma) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
  const bool full = f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P ||
                    f == AV_PIX_FMT_YUVJ444P || (d->flags & AV_PIX_FMT_FLAG_RGB);
  if (full) return {0, 255};
  return chroma ? sample_range{16, 240} : sample_range{16, 235};
}

// A decoded picture in FFmpeg's frame layout: noise in luma (and in every
// plane of RGB, grey, alpha and the formats whose chroma is not subsampled),
// smooth diagonal waves in subsampled chroma.
lrk::av_frame_ptr decoded_picture(AVPixelFormat format, size2 s) {
  lrk::av_frame_ptr f = lrk::make_frame();
  f->format = format;
  f->width = s.width;
  f->height = s.height;
  if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  const bool rgb = d->flags & AV_PIX_FMT_FLAG_RGB;
  const bool subsampled = d->log2_chroma_w || d->log2_chroma_h;
  const int bytes = (d->comp[0].depth + 7) / 8;
  const int shift = d->comp[0].depth - 8;
  const bool interleaved = d->nb_components >= 3 && !rgb && av_pix_fmt_count_planes(format) == 2;
  for (int p = 0; p < av_pix_fmt_count_planes(format); ++p) {
    const bool chroma = !rgb && (p == 1 || p == 2) && d->nb_components >= 3;
    const int rows = chroma ? AV_CEIL_RSHIFT(s.height, d->log2_chroma_h) : s.height;
    const int samples = av_image_get_linesize(format, s.width, p) / bytes;
    const sample_range r = range_of(format, chroma);
    for (int y = 0; y < rows; ++y) {
      uint8_t* row = f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p];
      for (int x = 0; x < samples; ++x) {
        int v;
        if (chroma && subsampled) {
          const int cx = interleaved ? x / 2 : x;
          const int second = interleaved ? x % 2 : p - 1;
          v = second ? smooth(cx - y + 150) : smooth(cx + y + 40);
        } else {
          v = r.low + noise(x, y, p) % (r.high - r.low + 1);
        }
        if (bytes == 2)
          reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(v << shift);
        else
          row[x] = static_cast<uint8_t>(v);
      }
    }
  }
  return f;
}

// What swscale makes of a picture with the given flags, into planes with
// room for its block writes; the planes' visible bytes come back top row
// first, plane after plane, without padding.
std::vector<uint8_t> swscale_reference(const uint8_t* const src[4], const int src_linesize[4],
                                       AVPixelFormat from, size2 s, AVPixelFormat to, int flags) {
  SwsContext* c = sws_getContext(s.width, s.height, from, s.width, s.height, to, flags, nullptr,
                                 nullptr, nullptr);
  if (!c) return {};
  uint8_t* dst[4] = {};
  int dst_linesize[4] = {};
  std::vector<uint8_t> out;
  if (av_image_alloc(dst, dst_linesize, FFALIGN(s.width, 64), s.height + 2, to, 64) >= 0) {
    // Rows swscale leaves unwritten show up as 0x5A.
    std::memset(dst[0], 0x5A, static_cast<size_t>(av_image_get_buffer_size(
                                  to, FFALIGN(s.width, 64), s.height + 2, 64)));
    if (sws_scale(c, src, src_linesize, 0, s.height, dst, dst_linesize) == s.height) {
      const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(to);
      for (int p = 0; p < av_pix_fmt_count_planes(to); ++p) {
        const int rows = p ? AV_CEIL_RSHIFT(s.height, d->log2_chroma_h) : s.height;
        const int row_bytes = av_image_get_linesize(to, s.width, p);
        for (int y = 0; y < rows; ++y) {
          const uint8_t* row = dst[p] + static_cast<ptrdiff_t>(y) * dst_linesize[p];
          out.insert(out.end(), row, row + row_bytes);
        }
      }
    }
    av_freep(&dst[0]);
  }
  sws_freeContext(c);
  return out;
}

// The largest difference found, and where.
struct difference {
  int most = 0;
  std::string where;

  void see(int got, int want, const std::string& place) {
    if (std::abs(got - want) > most) {
      most = std::abs(got - want);
      where = place + " is " + std::to_string(got) + ", swscale " + std::to_string(want);
    }
  }
};

// ---------------------------------------------------------------- decoded pictures

// libyuv and swscale both use BT.601 with integer coefficients, rounded
// differently (libyuv in 6-bit fixed point, swscale in 13 to 15 bits):
// measured at up to 2 levels per channel where nothing is resampled
// (4:4:4) and 3 on 4:2:0 and 4:2:2, where either library's rounding meets
// the clipping at 0 and 255. Swscale interpolates NV12's and NV21's chroma
// where libyuv repeats it: 1 more on these smooth chroma planes. On an odd
// height the former path's flip through negative strides put the chroma
// half a chroma row off (libyuv flips the rows it writes instead): 1 more
// again. A wrong matrix (BT.709 for BT.601) or range is off by 6 or more
// on the smallest of these pictures (they hold little colour) and by 20 to
// 50 on the others; a wrong byte order or a row out of place by far more.
int decoded_tolerance(size2 s) { return s.height % 2 ? 5 : 4; }

const AVPixelFormat libyuv_decoded_formats[] = {
    AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVJ422P,
    AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_NV12,    AV_PIX_FMT_NV21};
// Decoded layouts libyuv has no BGR24 conversion of: swscale's. Some look
// like libyuv's (4:2:0 with alpha, 4:4:0, 10 bits) and would come out
// wrong through a conversion of another layout.
const AVPixelFormat swscale_decoded_formats[] = {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_GBRP,
                                                 AV_PIX_FMT_GRAY8, AV_PIX_FMT_YUVA420P,
                                                 AV_PIX_FMT_YUV440P, AV_PIX_FMT_YUV422P10LE};

// The wrapper's bottom-up BGR24 against the player's conversion before
// libyuv: swscale, bilinear, from the picture turned bottom up by negative
// strides (which also decides where swscale's dither and filters fall).
std::string compare_decoded(const AVFrame& in, int tolerance) {
  const size2 s{in.width, in.height};
  const auto format = static_cast<AVPixelFormat>(in.format);
  h264codec_decode converter(nullptr, nullptr);
  lrk::av_frame_ptr out = converter.convert_picture(in);
  if (!out) return "not converted";
  if (out->width != s.width || out->height != s.height || out->linesize[0] != s.width * 3)
    return "not packed BGR24 of the picture's size";
  const plane_view flipped = flip_vertically(in.data, in.linesize, format, s.height);
  const std::vector<uint8_t> want =
      swscale_reference(flipped.data, flipped.linesize, format, s, AV_PIX_FMT_BGR24, SWS_BILINEAR);
  if (want.size() != static_cast<size_t>(s.width) * s.height * 3) return "no swscale reference";
  difference diff;
  static const char* const channel[3] = {"B", "G", "R"};
  for (int k = 0; k < s.height; ++k) {  // buffer rows, bottom row first
    const uint8_t* got = out->data[0] + static_cast<ptrdiff_t>(k) * out->linesize[0];
    const uint8_t* ref = want.data() + static_cast<size_t>(k) * s.width * 3;
    for (int x = 0; x < s.width * 3; ++x)
      if (std::abs(got[x] - ref[x]) > diff.most)
        diff.see(got[x], ref[x],
                 "picture row " + std::to_string(s.height - 1 - k) + " pixel " +
                     std::to_string(x / 3) + " " + channel[x % 3]);
  }
  if (diff.most > tolerance)
    return "differs by " + std::to_string(diff.most) + " (" + diff.where + ")";
  return "";
}

// tolerance -1: decoded_tolerance's.
void expect_decoded_match(const std::vector<AVPixelFormat>& formats, int tolerance) {
  std::vector<std::string> failures;
  for (AVPixelFormat f : formats)
    for (size2 s : sizes) {
      lrk::av_frame_ptr in = decoded_picture(f, s);
      ASSERT_TRUE(in) << name_of(f, s);
      const std::string r = compare_decoded(*in, tolerance < 0 ? decoded_tolerance(s) : tolerance);
      if (!r.empty()) failures.push_back(name_of(f, s) + ": " + r);
    }
  std::string shown;
  for (size_t i = 0; i < failures.size() && i < 30; ++i) shown += "  " + failures[i] + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " cases differ:\n" << shown;
}

TEST(conversion_match, decoded_pictures_libyuv_takes_match_swscale_within_its_rounding) {
  expect_decoded_match({std::begin(libyuv_decoded_formats), std::end(libyuv_decoded_formats)}, -1);
}

TEST(conversion_match, decoded_pictures_libyuv_does_not_take_are_swscale_s_own) {
  // Never handed to a libyuv function of another layout: exactly as before.
  expect_decoded_match({std::begin(swscale_decoded_formats), std::end(swscale_decoded_formats)}, 0);
}

// A machine without AVX2 (SSSE3 only), or without any SIMD libyuv knows,
// gets the same pictures.
TEST(conversion_match, decoded_pictures_are_the_same_without_avx2_or_any_simd) {
  for (int masked : {libyuv_avx2_and_later, libyuv_any_simd}) {
    libyuv_cpu_without cpu(masked);
    SCOPED_TRACE(libyuv_cpu_name(masked));
    expect_decoded_match({std::begin(libyuv_decoded_formats), std::end(libyuv_decoded_formats)}, -1);
  }
}

TEST(conversion_match, the_stream_s_declared_matrix_and_range_do_not_change_the_coefficients) {
  // sws_scale goes by pixel format alone: a yuv420p picture tagged BT.709
  // or full range still converts as BT.601 limited range, as before.
  for (AVColorSpace space : {AVCOL_SPC_BT709, AVCOL_SPC_BT470BG, AVCOL_SPC_UNSPECIFIED})
    for (AVColorRange range : {AVCOL_RANGE_JPEG, AVCOL_RANGE_MPEG}) {
      lrk::av_frame_ptr in = decoded_picture(AV_PIX_FMT_YUV420P, {64, 32});
      ASSERT_TRUE(in);
      in->colorspace = space;
      in->color_range = range;
      EXPECT_EQ(compare_decoded(*in, decoded_tolerance({64, 32})), "")
          << av_color_space_name(space) << " " << av_color_range_name(range);
    }
}

// ---------------------------------------------------------------- captured frames

// A captured frame as the capture host hands it over, packed and exactly
// its size: noise in luma (every channel of BGR24 moves smoothly instead,
// for its chroma is made from it), smooth waves in chroma.
std::vector<uint8_t> captured_frame(AVPixelFormat format, size2 s) {
  std::vector<uint8_t> buf(static_cast<size_t>(av_image_get_buffer_size(format, s.width, s.height, 1)));
  uint8_t* data[4];
  int linesize[4];
  av_image_fill_arrays(data, linesize, buf.data(), format, s.width, s.height, 1);
  for (int y = 0; y < s.height; ++y) {
    uint8_t* row = data[0] + static_cast<ptrdiff_t>(y) * linesize[0];
    switch (format) {
      case AV_PIX_FMT_BGR24:
        for (int x = 0; x < s.width; ++x) {
          row[3 * x] = static_cast<uint8_t>(smooth(x + y));
          row[3 * x + 1] = static_cast<uint8_t>(smooth(x - y + 100));
          row[3 * x + 2] = static_cast<uint8_t>(smooth(2 * x + 300));
        }
        break;
      case AV_PIX_FMT_YUYV422:
      case AV_PIX_FMT_UYVY422: {
        const int luma_at = format == AV_PIX_FMT_YUYV422 ? 0 : 1;
        for (int x = 0; x < linesize[0]; ++x)
          row[x] = static_cast<uint8_t>(x % 2 == luma_at ? 16 + noise(x, y, 0) % 220
                                        : x % 4 < 2      ? smooth(x / 4 + y)
                                                         : smooth(x / 4 - y + 150));
        break;
      }
      default:  // NV12
        for (int x = 0; x < s.width; ++x) row[x] = static_cast<uint8_t>(16 + noise(x, y, 0) % 220);
        if (y < (s.height + 1) / 2) {
          uint8_t* uv = data[1] + static_cast<ptrdiff_t>(y) * linesize[1];
          for (int x = 0; x < linesize[1]; ++x)
            uv[x] = static_cast<uint8_t>(16 + noise(x, y, 1) % 225);
        }
    }
  }
  return buf;
}

void extend_edges(uint8_t* const data[4], const int linesize[4], AVPixelFormat format, size2 s) {
  if (format != AV_PIX_FMT_BGR24) return;
  if (s.width % 2)  // else the row may end at the stride
    for (int y = 0; y < s.height; ++y) {
      uint8_t* row = data[0] + static_cast<ptrdiff_t>(y) * linesize[0];
      std::memcpy(row + 3 * s.width, row + 3 * (s.width - 1), 3);
    }
  if (s.height % 2)
    std::memcpy(data[0] + static_cast<ptrdiff_t>(s.height) * linesize[0],
              data[0] + static_cast<ptrdiff_t>(s.height - 1) * linesize[0],
                static_cast<size_t>(linesize[0]));
}

// The encoder's YUV 4:2:0 against swscale's, nearest neighbour as before,
// from an upright padded copy of the frame (the wrapper's swscale path).
std::string compare_captured(AVPixelFormat format, size2 s, int tolerance) {
  std::vector<uint8_t> frame = captured_frame(format, s);
  AVCodecContext ctx{};
  h264codec_encode encoder(nullptr, &ctx);
  encoder.set_params(500000, s.width, s.height, format);
  const AVFrame* pic = encoder.prepare_picture(frame.data(), static_cast<int>(frame.size()), s.width, s.height);
  if (!pic) return "not converted";

  uint8_t* data[4];
  int linesize[4];
  av_image_fill_arrays(data, linesize, frame.data(), format, s.width, s.height, 1);
  uint8_t* padded[4] = {};
  int padded_linesize[4] = {};
  if (av_image_alloc(padded, padded_linesize, FFALIGN(s.width, 64), s.height + 2, format, 64) < 0)
    return "no room for the reference";
  // BGR24 arrives bottom row first.
  if (format == AV_PIX_FMT_BGR24) {
    data[0] += static_cast<ptrdiff_t>(s.height - 1) * linesize[0];
    linesize[0] = -linesize[0];
  }
  av_image_copy(padded, padded_linesize, const_cast<const uint8_t**>(data), linesize, format,
                s.width, s.height);
  // swscale's BGR24 conversion reads the pixel after an odd width and the
  // row after an odd height; the wrapper's copy leaves whatever lay there.
  // Here they repeat the last pixel and row, which is what libyuv's
  // averaging amounts to.
  extend_edges(padded, padded_linesize, format, s);
  const std::vector<uint8_t> want =
      swscale_reference(padded, padded_linesize, format, s, AV_PIX_FMT_YUV420P, SWS_POINT);
  av_freep(&padded[0]);
  const size_t luma = static_cast<size_t>(s.width) * s.height;
  const int cw = (s.width + 1) / 2;
  const int ch = (s.height + 1) / 2;
  if (want.size() != luma + 2 * static_cast<size_t>(cw) * ch) return "no swscale reference";

  difference diff;
  static const char* const plane_name[3] = {"Y", "U", "V"};
  size_t at = 0;
  for (int p = 0; p < 3; ++p) {
    const int rows = p ? ch : s.height;
    const int cols = p ? cw : s.width;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x, ++at) {
        int ref = want[at];
        // swscale's YUY2 and UYVY conversions leave the last chroma row of an
        // odd height unwritten; the row's own chroma is what belongs there.
        if (p && y == rows - 1 && s.height % 2 &&
            (format == AV_PIX_FMT_YUYV422 || format == AV_PIX_FMT_UYVY422))
          ref = frame[static_cast<size_t>(s.height - 1) * linesize[0] + 4 * x +
                      (format == AV_PIX_FMT_YUYV422 ? 2 * p - 1 : 2 * p - 2)];
        const int got = pic->data[p][static_cast<ptrdiff_t>(y) * pic->linesize[p] + x];
        if (std::abs(got - ref) > diff.most)
          diff.see(got, ref,
                   std::string(plane_name[p]) + " row " + std::to_string(y) + " sample " +
                       std::to_string(x));
      }
  }
  if (diff.most > tolerance)
    return "differs by " + std::to_string(diff.most) + " (" + diff.where + ")";
  return "";
}

void expect_captured_match() {
  struct format_tolerance {
    AVPixelFormat format;
    int tolerance;
  };
  // YUY2, UYVY: luma is copied, chroma averaged over two rows, which swscale
  // rounds down and libyuv to nearest: 1. NV12: copied, 0. BGR24: both
  // libraries use BT.601 in 8-bit (libyuv) and 15-bit (swscale) fixed point
  // and average chroma differently (libyuv over 2x2 pixels first): measured
  // up to 2 on these smooth pictures.
  const format_tolerance formats[] = {{AV_PIX_FMT_YUYV422, 1},
                                      {AV_PIX_FMT_UYVY422, 1},
                                      {AV_PIX_FMT_NV12, 0},
                                      {AV_PIX_FMT_BGR24, 2}};
  std::vector<std::string> failures;
  for (const format_tolerance& f : formats)
    for (size2 s : sizes) {
      const std::string r = compare_captured(f.format, s, f.tolerance);
      if (!r.empty()) failures.push_back(name_of(f.format, s) + ": " + r);
    }
  std::string shown;
  for (size_t i = 0; i < failures.size() && i < 30; ++i) shown += "  " + failures[i] + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " cases differ:\n" << shown;
}

TEST(conversion_match, captured_frames_match_swscale_within_its_rounding) { expect_captured_match(); }

TEST(conversion_match, captured_frames_are_the_same_without_avx2_or_any_simd) {
  for (int masked : {libyuv_avx2_and_later, libyuv_any_simd}) {
    libyuv_cpu_without cpu(masked);
    SCOPED_TRACE(libyuv_cpu_name(masked));
    expect_captured_match();
  }
}

// ---------------------------------------------------------------- buffers

// Every allocation a wrapper makes through its allocator, by size.
std::vector<size_t> allocations;

AVBufferRef* counting_alloc(size_t size) {
  allocations.push_back(size);
  return av_buffer_alloc(size);
}

TEST(conversion_match, a_decoded_picture_is_written_once_into_the_buffer_the_host_gets) {
  // 854 pixels a row is not a whole number of swscale's blocks: no padded
  // picture and no copy out of it, only the host's exact rows.
  for (size2 s : {size2{854, 480}, size2{1280, 720}, size2{321, 241}}) {
    lrk::av_frame_ptr in = decoded_picture(AV_PIX_FMT_YUV420P, s);
    ASSERT_TRUE(in);
    h264codec_decode converter(nullptr, nullptr);
    converter.set_buffer_allocator(counting_alloc);
    allocations.clear();
    std::vector<lrk::av_frame_ptr> held;  // as the player's cache holds them
    for (int i = 0; i < 3; ++i) held.push_back(converter.convert_picture(*in));
    for (const auto& p : held) ASSERT_TRUE(p);
    const size_t picture = static_cast<size_t>(s.width) * s.height * 3;
    EXPECT_EQ(allocations, std::vector<size_t>(3, picture)) << s.width << "x" << s.height;
  }
}

TEST(conversion_match, a_captured_frame_of_the_encoded_size_is_read_where_it_lies) {
  // No upright copy of the captured frame: the only buffer is the encoder's
  // picture, allocated once and reused frame after frame.
  for (AVPixelFormat f : {AV_PIX_FMT_YUYV422, AV_PIX_FMT_BGR24, AV_PIX_FMT_NV12}) {
    const size2 s{640, 480};
    std::vector<uint8_t> frame = captured_frame(f, s);
    AVCodecContext ctx{};
    h264codec_encode encoder(nullptr, &ctx);
    encoder.set_params(500000, s.width, s.height, f);
    encoder.set_buffer_allocator(counting_alloc);
    allocations.clear();
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(encoder.prepare_picture(frame.data(), static_cast<int>(frame.size()), s.width, s.height))
          << av_get_pix_fmt_name(f);
    EXPECT_EQ(allocations.size(), 1u) << av_get_pix_fmt_name(f);
  }
}

}  // namespace
