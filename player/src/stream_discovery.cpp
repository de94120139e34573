/*
 * Walks the streams of a demuxer context and gives each new H.264 video stream, and each audio
 * stream whose decoder opens, an object holding its own open decoder, appended to the caller's
 * list. A stream already wrapped by an object is recognised by its AVStream pointer, so repeated
 * calls add only streams not yet served. A rejected stream gets no object and is examined again on
 * the next call. The result reports only whether this call added audio.
 */
#include "stream_discovery.h"

#include <algorithm>

namespace {

// A codec context of our own for `stream`, opened with `decoder`; null on failure.
lrk::av_codec_context_ptr open_decoder(const AVStream& stream, const AVCodec* decoder) {
  // avcodec_find_decoder returns null for a codec it has no decoder for, and that counts as a
  // failed open.
  if (!decoder) return nullptr;
  lrk::av_codec_context_ptr context(avcodec_alloc_context3(decoder));
  if (!context || avcodec_parameters_to_context(context.get(), stream.codecpar) < 0)
    return nullptr;
  // pkt_timebase tells the decoder what time base the packet timestamps use.
  context->pkt_timebase = stream.time_base;
  // On every failure path the holder frees the context.
  if (avcodec_open2(context.get(), decoder, nullptr) != 0) return nullptr;
  return context;
}

}  // namespace

discovery_result discover_streams(AVFormatContext& ctx,
                                  std::vector<std::unique_ptr<rtmp_player_stream>>& streams,
                                  const std::function<void(const char*, int)>& log,
                                  bool shared_clock) {
  discovery_result result;
  for (unsigned i = 0; i < ctx.nb_streams; ++i) {
    AVStream* st = ctx.streams[i];
    // A stream counts as served when some object wraps this same AVStream pointer.
    const bool served = std::any_of(streams.begin(), streams.end(),
                                    [st](const auto& s) { return s->stream() == st; });
    if (served) continue;

    const AVCodecParameters& par = *st->codecpar;
    const int index = static_cast<int>(i);
    // A video stream whose codec is still AV_CODEC_ID_NONE is neither logged nor opened, and is
    // looked at again on the next call.
    if (par.codec_type == AVMEDIA_TYPE_VIDEO && par.codec_id != AV_CODEC_ID_NONE) {
      if (par.codec_id != AV_CODEC_ID_H264) {
        log("video stream is not h264 stream, codec = %d", par.codec_id);
        continue;
      }
      lrk::av_codec_context_ptr context = open_decoder(*st, avcodec_find_decoder(AV_CODEC_ID_H264));
      if (!context) {
        log("video avcodec_open2 failed on stream:%d", index);
        continue;
      }
      streams.push_back(std::make_unique<rtmp_player_stream_video>(st, std::move(context), shared_clock));
      log("video stream find at index:%d", index);
    } else if (par.codec_type == AVMEDIA_TYPE_AUDIO && par.codec_id != AV_CODEC_ID_NONE) {
      lrk::av_codec_context_ptr context = open_decoder(*st, avcodec_find_decoder(par.codec_id));
      if (!context) {
        log("audio avcodec_open2 failed on stream:%d", index);
        continue;
      }
      streams.push_back(std::make_unique<rtmp_player_stream_audio>(st, std::move(context), shared_clock));
      // Set only for audio opened in this call, never for an object from an earlier call.
      result.audio_opened = true;
      log("audio stream find index:%d", index);
    } else if (par.codec_type == AVMEDIA_TYPE_UNKNOWN) {
      log("AVMEDIA_TYPE_UNKNOWN on stream:%d", index);
    }
  }
  return result;
}
