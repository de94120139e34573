// Where the devices send what they capture: the encoder settings each
// device chose, then, on the poll thread, every captured frame and buffer.
#pragma once

#include <cstdint>

#include "capture_data.h"

class i_publish_target {
 public:
  // Host's thread. Video settings from the camera; src_pix_fmt is the
  // captured frames' AVPixelFormat (YUYV422 or BGR24). fps is the requested
  // rate; frame times come from the capture times.
  virtual void set_video_param(int bit_rate, int src_width, int src_height, int src_pix_fmt,
                               int fps, int dst_width, int dst_height) = 0;
  // Host's thread. sample_fmt is AV_SAMPLE_FMT_S16 or AV_SAMPLE_FMT_U8.
  virtual void set_audio_param(int sample_rate, int sample_fmt, int channels, int bit_rate) = 0;
  // Poll thread. Encodes and writes one captured frame taken at capture_time (ms).
  virtual int write_video(const sample_bytes_ptr& data, int size, std::int64_t capture_time) = 0;
  // Poll thread. Encodes and writes the whole encoder frames of one PCM
  // buffer; *leftover receives the sample frames after the last whole one.
  virtual int write_audio(const sample_bytes_ptr& data, int size, std::int64_t capture_time,
                          int* leftover) = 0;

 protected:
  ~i_publish_target() = default;
};
