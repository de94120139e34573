// A captured planar 4:2:0 frame of the encoded size skips the conversion:
// the host's own buffer, packed and exactly its size, is what the encoder is
// handed. Here that buffer ends against a guard page and a real libx264
// encoder runs over it, so a read past its end (whole SIMD blocks, a
// last row read in full stride) faults. Kept apart from the conversion
// table because it links libavcodec, which that table's valgrind run
// cannot load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec/h264codec_encode.h"
#include "guarded_buffer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

namespace {

using lrk::test::guarded_buffer_alloc;
using lrk::test::guarded_buffer_alloc_exact_end;
using lrk::test::run_isolated;

const bool quiet = (av_log_set_level(AV_LOG_ERROR), true);

struct size2 {
  int width, height;
};

// Even sizes only: libx264 takes 4:2:0 pictures of even width and height.
std::vector<size2> encoded_sizes() {
  std::vector<size2> sizes;
  for (int w = 2; w <= 66; w += 2)
    for (int h : {2, 16}) sizes.push_back({w, h});
  for (size2 s : {size2{426, 240}, {424, 240}, {854, 480}, {640, 360}, {1366, 768}, {1920, 1080}})
    sizes.push_back(s);
  return sizes;
}

std::string encode_from_guarded_buffer(size2 s) {
  const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
  if (!x264) return " no libx264;";
  lrk::av_codec_context_ptr context(avcodec_alloc_context3(x264));
  h264codec_encode encoder(x264, context.get());
  encoder.set_params(std::max(s.width * s.height * 4, 200000), s.width, s.height, AV_PIX_FMT_YUV420P);
  encoder.set_buffer_allocator(guarded_buffer_alloc);
  if (avcodec_open2(context.get(), x264, nullptr) != 0) return " encoder not opened;";

  const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, s.width, s.height, 1);
  constexpr int frames = 3;
  size_t packets = 0;
  for (int i = 0; i < frames; ++i) {
    // A new buffer for every frame, as a capture host hands them over.
    lrk::av_buffer_ptr captured(guarded_buffer_alloc_exact_end(static_cast<size_t>(size)));
    if (!captured) return " no input buffer;";
    for (int k = 0; k < size; ++k) captured->data[k] = static_cast<uint8_t>(16 + (k * 7 + i * 13) % 220);
    const AVFrame* picture = encoder.prepare_picture(captured->data, size, s.width, s.height);
    if (!picture || picture->data[0] != captured->data) return " not handed over as it is;";
    packets += encoder.encode(captured->data, size, s.width, s.height, 100 + i * 40).size();
    if (encoder.last_error() < 0) return " encoding failed: " + std::to_string(encoder.last_error()) + ";";
  }
  packets += encoder.flush().size();
  if (packets != frames) return " " + std::to_string(packets) + " packets for " + std::to_string(frames) + " frames;";
  return "";
}

TEST(conversion_bounds, captured_pictures_of_the_encoded_size_reach_the_encoder_inside_their_buffers) {
  std::vector<std::string> failures;
  const std::vector<size2> sizes = encoded_sizes();
  for (size2 s : sizes) {
    const std::string r = run_isolated([&] { return encode_from_guarded_buffer(s); });
    if (!r.empty()) failures.push_back(std::to_string(s.width) + "x" + std::to_string(s.height) + " yuv420p:" + r);
  }
  std::string shown;
  for (size_t i = 0; i < failures.size() && i < 40; ++i) shown += "  " + failures[i] + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << sizes.size() << " cases failed:\n" << shown;
}

}  // namespace
