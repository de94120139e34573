// encoder_delay: how many frames castbay's encoders hold before their first
// packet, with the room's settings: the H.264 encoder at 640x480, 30 fps and
// the default quality, and the AAC encoder's priming.
#include <cstdio>
#include <vector>

#include "codec/h264codec_encode.h"
#include "codec/mp3_encoder.h"

int main() {
  constexpr int width = 640, height = 480, fps = 30;
  const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
  lrk::av_codec_context_ptr context(avcodec_alloc_context3(x264));
  h264codec_encode encoder(x264, context.get());
  // The first argument is 640 * 480 * 8 / 10 = 245760, as integer arithmetic.
  encoder.set_params(width * height * 8 / 10, width, height, AV_PIX_FMT_YUYV422);
  // Set before avcodec_open2, because libavcodec reads context settings when the encoder opens.
  context->framerate = AVRational{fps, 1};
  if (avcodec_open2(context.get(), x264, nullptr) != 0) return 1;
  // YUYV422 uses two bytes per pixel, so 640 * 480 * 2 = 614400 bytes, all mid-grey.
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 2, 128);
  int sent = 0;
  std::int64_t first_pts = -1;
  // Stops at the first call that returns packets; if none come in 300 frames, first_pts stays -1
  // and sent is 300.
  while (sent < 300) {
    frame[(sent * 7919) % frame.size()] ^= 0xff;  // something changes every frame
    // The timestamp is in ms with integer division: frame 1 gives 33 and frame 3 gives 100.
    const auto packets = encoder.encode(frame.data(), static_cast<int>(frame.size()), width, height,
                                        sent * 1000 / fps);
    ++sent;
    if (!packets.empty()) {
      first_pts = packets.front()->pts;
      break;
    }
  }
  // sent includes the frame that produced the packet, so sent = 5 means 4 frames held, or 133 ms.
  std::printf("h264: first packet after %d frames (%.0f ms of pictures at %d fps); its pts %lld ms\n",
              sent, (sent - 1) * 1000.0 / fps, fps, static_cast<long long>(first_pts));

  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  lrk::av_codec_context_ptr audio_context(avcodec_alloc_context3(aac));
  mp3_encoder audio(aac, audio_context.get());
  audio.set_params(44100, AV_SAMPLE_FMT_S16, 2, 64000);
  if (avcodec_open2(audio_context.get(), aac, nullptr) != 0) return 1;
  // frame_size and initial_padding are read after opening, when the encoder has filled them in.
  // For example, a padding of 1024 samples prints as 23 ms.
  std::printf("aac: %d samples per frame, %d samples of priming (%.0f ms)\n",
              audio_context->frame_size, audio_context->initial_padding,
              audio_context->initial_padding * 1000.0 / 44100);
  return 0;
}
