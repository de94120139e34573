#include "capture_picture.h"

#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {
// Row alignment and padding of the scaler's source: it reads whole blocks
// of 16 bytes and more past the end of a row.
constexpr int scaler_alignment = 64;
}  // namespace

bool capture_picture::set_format(int width, int height, int bits_per_pixel) {
  scaler_.reset();
  padded_.reset();
  // YUY2 shares each chroma pair between two pixels: its width is even.
  const bool yuy2 = bits_per_pixel == 16 && width % 2 == 0;
  if (width <= 0 || height <= 0 || !(yuy2 || bits_per_pixel == 24)) return false;
  const AVPixelFormat format = yuy2 ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_BGR24;
  // AV_PIX_FMT_RGB32 is 0xAARRGGBB in a native-endian word, as QImage::Format_RGB32.
  scaler_.reset(sws_getContext(width, height, format, width, height, AV_PIX_FMT_RGB32, SWS_POINT,
                               nullptr, nullptr, nullptr));
  padded_ = lrk::make_frame();
  if (!scaler_ || !padded_) return false;
  padded_->format = format;
  padded_->width = width;
  padded_->height = height;
  if (av_frame_get_buffer(padded_.get(), scaler_alignment) < 0) {
    scaler_.reset();
    padded_.reset();
    return false;
  }
  // The padding is read too: defined bytes, once.
  std::memset(padded_->buf[0]->data, 0, padded_->buf[0]->size);
  width_ = width;
  height_ = height;
  bytes_per_pixel_ = yuy2 ? 2 : 3;
  return true;
}

QImage capture_picture::convert(const unsigned char* frame, int size) {
  if (!scaler_) return {};
  const int row = width_ * bytes_per_pixel_;
  if (!frame || size < static_cast<qint64>(row) * height_) return {};
  QImage picture(width_, height_, QImage::Format_RGB32);
  if (picture.isNull()) return {};
  // The frame is exactly its size, and the scaler reads past a row's end:
  // it reads a padded copy, made upright on the way (RGB24 comes bottom row
  // first and is read from its last row with a negative stride).
  const bool bottom_up = bytes_per_pixel_ == 3;
  av_image_copy_plane(padded_->data[0], padded_->linesize[0],
                      bottom_up ? frame + static_cast<qint64>(height_ - 1) * row : frame,
                      bottom_up ? -row : row, row, height_);
  uint8_t* target[4] = {picture.bits()};
  const int target_stride[4] = {static_cast<int>(picture.bytesPerLine())};
  sws_scale(scaler_.get(), padded_->data, padded_->linesize, 0, height_, target, target_stride);
  return picture;
}
