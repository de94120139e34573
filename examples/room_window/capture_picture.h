// Turns the capture library's frames into upright pictures for display:
// YUY2 (top row first) or RGB24 (B, G, R bytes, bottom row first) through
// the FFmpeg scaler into a QImage in Qt's own 32-bit format, which paints
// without a further conversion.
#pragma once

#include <QImage>

#include "codec/av_holders.h"

class capture_picture {
 public:
  // bits_per_pixel: 16 for YUY2, 24 for RGB24. False for a format it
  // cannot convert; convert() then returns null pictures.
  bool set_format(int width, int height, int bits_per_pixel);
  // A new upright picture, or a null one when the frame is shorter than
  // its format says or no format is set.
  QImage convert(const unsigned char* frame, int size);

 private:
  int width_ = 0;
  int height_ = 0;
  int bytes_per_pixel_ = 0;
  lrk::sws_context_ptr scaler_;
  // The frame, upright, in rows and a buffer padded for the scaler.
  lrk::av_frame_ptr padded_;
};
