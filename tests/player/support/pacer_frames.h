// Frames for the pacing rules' tests: a picture that is only a timestamp,
// and S16 frames of a real 1 kHz tone (the catch-up's filter stretches them).
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "codec/av_holders.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace lrk::test {

constexpr int tone_rate = 44100;
constexpr int tone_frame_samples = 1024;

inline lrk::av_frame_ptr frame_with_pts(int64_t pts) {
  lrk::av_frame_ptr f = lrk::make_frame();
  f->pts = pts;
  return f;
}

// A stereo S16 frame of a 1 kHz tone, continuing from sample `first`; its
// pts is that sample's time in ms.
inline lrk::av_frame_ptr tone_frame(int64_t first, int sample_rate = tone_rate, int channels = 2) {
  lrk::av_frame_ptr f = lrk::make_frame();
  f->format = AV_SAMPLE_FMT_S16;
  f->sample_rate = sample_rate;
  f->nb_samples = tone_frame_samples;
  av_channel_layout_default(&f->ch_layout, channels);
  EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
  auto* s = reinterpret_cast<int16_t*>(f->data[0]);
  for (int i = 0; i < tone_frame_samples; ++i)
    for (int c = 0; c < channels; ++c)
      s[i * channels + c] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000.0 * (first + i) / sample_rate));
  f->pts = first * 1000 / sample_rate;
  return f;
}

}  // namespace lrk::test
