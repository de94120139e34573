/*
 * Turns decoded frames into times in milliseconds and passes them to the sink. Each stream object
 * decodes only its own stream's packets on the poll thread. The video object hands each picture on
 * as it comes. The audio object hands a packet's sound frames on together. Each frame's pts is
 * rewritten from the stream's time base to milliseconds before the sink sees it.
 */
#include "rtmp_player_stream.h"

#include <algorithm>

rtmp_player_stream::rtmp_player_stream(AVStream* stream, lrk::av_codec_context_ptr context,
                                       bool shared_clock)
    : stream_(stream), context_(std::move(context)), shared_clock_(shared_clock) {}

int64_t rtmp_player_stream::to_stream_ms(int64_t pts) const {
  // Example: time base 1/1000, start_time 5000, pts 7500 gives 2500 ms. With a shared clock the
  // start is 0, so the same pts gives 7500 ms.
  const int64_t start = !shared_clock_ && stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
  int64_t since_start;
  // Subtraction that overflows saturates toward the side the true difference lies on, and the
  // clamp below then bounds it.
  if (__builtin_sub_overflow(pts, start, &since_start)) since_start = pts < start ? -INT64_MAX : INT64_MAX;
  const int64_t ms = av_rescale_q(since_start, stream_->time_base, AVRational{1, 1000});
  return std::clamp(ms, -max_stream_ms, max_stream_ms);
}

rtmp_player_stream_video::rtmp_player_stream_video(AVStream* stream,
                                                   lrk::av_codec_context_ptr context,
                                                   bool shared_clock)
    : rtmp_player_stream(stream, std::move(context), shared_clock),
      decoder_(std::make_unique<h264codec_decode>(context_->codec, context_.get())) {}

void rtmp_player_stream_video::handle_packet(decoded_frame_sink& sink, const AVPacket& packet) {
  for (lrk::av_frame_ptr picture = decoder_->decode(packet); picture;
       picture = decoder_->take_picture()) {
    // Frames without a data plane are skipped, so the sink only gets pictures it can copy.
    if (!picture->data[0]) continue;
    if (picture->pts != AV_NOPTS_VALUE) last_pts_ms_ = to_stream_ms(picture->pts);
    // A picture without a timestamp takes the previous picture's time (0 before any), keeping the
    // sink's times in order.
    picture->pts = last_pts_ms_;
    sink.picture_decoded(std::move(picture));
  }
}

rtmp_player_stream_audio::rtmp_player_stream_audio(AVStream* stream,
                                                   lrk::av_codec_context_ptr context,
                                                   bool shared_clock)
    : rtmp_player_stream(stream, std::move(context), shared_clock),
      decoder_(std::make_unique<mp3_decoder>(context_->codec, context_.get())) {}

void rtmp_player_stream_audio::handle_packet(decoded_frame_sink& sink, const AVPacket& packet) {
  std::vector<lrk::av_frame_ptr> frames = decoder_->decode(packet);
  // The sink reads the first frame's format, so an empty batch is never passed on.
  if (frames.empty()) return;
  for (auto& frame : frames) {
    if (frame->pts != AV_NOPTS_VALUE)
      frame->pts = to_stream_ms(frame->pts);
    else if (frame->pkt_dts != AV_NOPTS_VALUE)
      frame->pts = to_stream_ms(frame->pkt_dts);
  }
  sink.sound_decoded(std::move(frames));
}
