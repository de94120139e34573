/*
 * Wraps libyuv for the codec's two directions: decoded YUV pictures to bottom-up packed BGR24, and
 * captured packed or semi-planar pictures to I420. Each converter checks its format against the
 * matching converts_to predicate, rejects non-positive sizes and null planes, then picks the
 * libyuv function by format and passes the height's sign to set the row order.
 */
#include "libyuv_conversion.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

namespace {

// libyuv's names are the other way round from FFmpeg's: its "RGB24" is
// B, G, R in memory (FFmpeg's BGR24) and its "RAW" is R, G, B.

const libyuv::YuvConstants* bt601_constants(AVPixelFormat format) {
  // The matrix is chosen by pixel format alone, so a full-range picture in a non-J format such as
  // YUV420P still gets the limited-range constants.
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
      return &libyuv::kYuvJPEGConstants;  // BT.601, full range
    default:
      return &libyuv::kYuvI601Constants;  // BT.601, limited range
  }
}

// Zero and negative sizes are refused before any height is negated, since a height that was
// already negative would turn the flip around.
bool sane_size(int width, int height) { return width > 0 && height > 0; }

}  // namespace

bool libyuv_converts_to_bgr24(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_NV21:
      return true;
    default:
      return false;
  }
}

bool libyuv_to_bottom_up_bgr24(const AVFrame& in, uint8_t* dst) {
  const auto format = static_cast<AVPixelFormat>(in.format);
  const int w = in.width;
  const int h = in.height;
  if (!libyuv_converts_to_bgr24(format) || !sane_size(w, h) || !dst || !in.data[0] || !in.data[1])
    return false;
  const libyuv::YuvConstants* k = bt601_constants(format);
  // Destination rows are packed with no padding, so 641 pixels give 1923-byte rows, the layout
  // attach_picture_buffer sets up with alignment 1.
  const int stride = w * 3;
  // A negative height makes libyuv write the rows bottom up.
  int r;
  switch (format) {
    case AV_PIX_FMT_NV12:
      r = libyuv::NV12ToRGB24Matrix(in.data[0], in.linesize[0], in.data[1], in.linesize[1], dst,
                                    stride, k, w, -h);
      break;
    case AV_PIX_FMT_NV21:
      r = libyuv::NV21ToRGB24Matrix(in.data[0], in.linesize[0], in.data[1], in.linesize[1], dst,
                                    stride, k, w, -h);
      break;
    default: {
      // Only the three-plane formats reach this branch, so the V plane must be present too; NV12
      // and NV21 need just the two checked above.
      if (!in.data[2]) return false;
      using planar_fn = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int,
                                uint8_t*, int, const libyuv::YuvConstants*, int, int);
      planar_fn convert = libyuv::I420ToRGB24Matrix;
      // I420 is the default, and the 4:2:2 and 4:4:4 variants replace it; all three share one
      // signature, so a single call serves them.
      if (format == AV_PIX_FMT_YUV422P || format == AV_PIX_FMT_YUVJ422P)
        convert = libyuv::I422ToRGB24Matrix;
      if (format == AV_PIX_FMT_YUV444P || format == AV_PIX_FMT_YUVJ444P)
        convert = libyuv::I444ToRGB24Matrix;
      r = convert(in.data[0], in.linesize[0], in.data[1], in.linesize[1], in.data[2],
                  in.linesize[2], dst, stride, k, w, -h);
    }
  }
  // Any nonzero libyuv result becomes false, and convert_picture then returns no frame.
  return r == 0;
}

bool libyuv_converts_to_i420(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUYV422:
    case AV_PIX_FMT_UYVY422:
    case AV_PIX_FMT_BGR24:
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_NV21:
      return true;
    default:
      return false;
  }
}

bool libyuv_to_i420(AVPixelFormat format, const uint8_t* const src[4], const int src_linesize[4],
                    int width, int height, bool bottom_up, uint8_t* const dst[4],
                    const int dst_linesize[4]) {
  if (!libyuv_converts_to_i420(format) || !sane_size(width, height) || !src[0] || !dst[0] ||
      !dst[1] || !dst[2])
    return false;
  // A negative height makes libyuv read the source's rows bottom up.
  const int h = bottom_up ? -height : height;
  int r;
  switch (format) {
    case AV_PIX_FMT_YUYV422:
      r = libyuv::YUY2ToI420(src[0], src_linesize[0], dst[0], dst_linesize[0], dst[1],
                             dst_linesize[1], dst[2], dst_linesize[2], width, h);
      break;
    case AV_PIX_FMT_UYVY422:
      r = libyuv::UYVYToI420(src[0], src_linesize[0], dst[0], dst_linesize[0], dst[1],
                             dst_linesize[1], dst[2], dst_linesize[2], width, h);
      break;
    case AV_PIX_FMT_BGR24:
      r = libyuv::RGB24ToI420(src[0], src_linesize[0], dst[0], dst_linesize[0], dst[1],
                              dst_linesize[1], dst[2], dst_linesize[2], width, h);
      break;
    default: {
      if (!src[1]) return false;
      // Any format in the default branch passed libyuv_converts_to_i420, so it is NV12 or NV21,
      // and both need the interleaved chroma plane checked above.
      auto convert = format == AV_PIX_FMT_NV12 ? libyuv::NV12ToI420 : libyuv::NV21ToI420;
      r = convert(src[0], src_linesize[0], src[1], src_linesize[1], dst[0], dst_linesize[0],
                  dst[1], dst_linesize[1], dst[2], dst_linesize[2], width, h);
    }
  }
  return r == 0;
}
