#include "capture_picture.h"

bool capture_picture::set_format(int width, int height, int bits_per_pixel) {
  source_format_ = AV_PIX_FMT_NONE;
  scaler_.reset();
  // YUY2 shares each chroma pair between two pixels: its width is even.
  const bool yuy2 = bits_per_pixel == 16 && width % 2 == 0;
  if (width <= 0 || height <= 0 || !(yuy2 || bits_per_pixel == 24)) return false;
  const AVPixelFormat format = yuy2 ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_BGR24;
  // AV_PIX_FMT_RGB32 is 0xAARRGGBB in a native-endian word, as QImage::Format_RGB32.
  scaler_.reset(sws_getContext(width, height, format, width, height, AV_PIX_FMT_RGB32, SWS_POINT,
                               nullptr, nullptr, nullptr));
  if (!scaler_) return false;
  width_ = width;
  height_ = height;
  source_format_ = format;
  return true;
}

QImage capture_picture::convert(const unsigned char* frame, int size) {
  if (!scaler_) return {};
  const int bytes_per_pixel = source_format_ == AV_PIX_FMT_YUYV422 ? 2 : 3;
  const int stride = width_ * bytes_per_pixel;
  if (!frame || size < static_cast<qint64>(stride) * height_) return {};
  QImage picture(width_, height_, QImage::Format_RGB32);
  if (picture.isNull()) return {};
  // RGB24 comes bottom row first: the scaler reads it upright from its last
  // row with a negative stride.
  const uint8_t* source[4] = {source_format_ == AV_PIX_FMT_YUYV422 ? frame : frame + (height_ - 1) * stride};
  const int source_stride[4] = {source_format_ == AV_PIX_FMT_YUYV422 ? stride : -stride};
  uint8_t* target[4] = {picture.bits()};
  const int target_stride[4] = {static_cast<int>(picture.bytesPerLine())};
  sws_scale(scaler_.get(), source, source_stride, 0, height_, target, target_stride);
  return picture;
}
