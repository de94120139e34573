// The encoder's set-up and its picture preparation: a captured frame to the
// upright YUV 4:2:0 picture the codec takes. Kept apart from encoding, so
// that it links without libavcodec.
#include "codec/h264codec_encode.h"
#include "encoder_support.h"
#include "libyuv_conversion.h"
#include "padded_image.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace {

constexpr AVPixelFormat encoded_format = AV_PIX_FMT_YUV420P;

// Formats the capture host delivers with the bottom row first.
bool is_bottom_up(AVPixelFormat format) { return format == AV_PIX_FMT_BGR24; }

// `frame` holds a padded picture of this format and size that nobody else
// references, or is given a new one; false when none can be allocated.
bool ensure_padded_picture(lrk::av_frame_ptr& frame, AVPixelFormat format, int width, int height,
                           buffer_allocator allocator) {
  if (frame && frame->format == format && frame->width == width && frame->height == height &&
      av_buffer_is_writable(frame->buf[0]))
    return true;
  frame = lrk::make_frame();
  if (!frame) return false;
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (allocate_padded_picture(*frame, allocator)) return true;
  frame.reset();
  return false;
}

}  // namespace

h264codec_encode::h264codec_encode(const AVCodec* codec, AVCodecContext* ctx)
    : h264codec_base(codec, ctx), next_pts_(std::make_unique<pts_sequence>()) {}

h264codec_encode::~h264codec_encode() = default;

void h264codec_encode::set_params(int bit_rate, int width, int height, int src_pix_fmt) {
  src_pix_fmt_ = static_cast<AVPixelFormat>(src_pix_fmt);
  captured_copy_.reset();
  encoded_picture_.reset();
  if (!ctx_) return;
  set_bit_rate(bit_rate);
  ctx_->qcompress = 0.0f;
  ctx_->width = width;
  ctx_->height = height;
  ctx_->time_base = AVRational{1, 1000};  // pts are capture milliseconds
  ctx_->gop_size = 10;
  ctx_->thread_count = 2;
  ctx_->refs = 3;
  ctx_->pix_fmt = encoded_format;
  // What the pictures are, written into the stream (the VUI) so that players
  // do not guess: the scaler converts RGB with BT.601 coefficients into
  // limited range, and YUY2 cameras deliver BT.601 too.
  ctx_->colorspace = AVCOL_SPC_SMPTE170M;
  ctx_->color_primaries = AVCOL_PRI_SMPTE170M;
  ctx_->color_trc = AVCOL_TRC_SMPTE170M;
  ctx_->color_range = AVCOL_RANGE_MPEG;
  // libx264 keeps the B-frame placement strategy among its private options.
  if (ctx_->priv_data) av_opt_set_int(ctx_->priv_data, "b_strategy", 0, 0);
  apply_latency_settings();
}

void h264codec_encode::set_bit_rate(int bit_rate) {
  if (!ctx_) return;
  ctx_->bit_rate = bit_rate;
  ctx_->rc_max_rate = bit_rate;
  ctx_->rc_min_rate = bit_rate;
  // One second of the rate: what a live stream's players buffer anyway, and
  // what lets x264 follow a new rate within about a second.
  ctx_->rc_buffer_size = bit_rate;
}

void h264codec_encode::set_low_latency(bool enabled) {
  low_latency_ = enabled;
  apply_latency_settings();
}

void h264codec_encode::apply_latency_settings() {
  if (!ctx_) return;
  // The tune alone would not do: the wrapper applies these fields after it.
  ctx_->max_b_frames = low_latency_ ? 0 : 10;
  ctx_->thread_type = low_latency_ ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (!ctx_->priv_data) return;
  av_opt_set(ctx_->priv_data, "tune", low_latency_ ? "zerolatency" : nullptr, 0);
  // x264 caps its look-ahead at the larger of the GOP and the VBV buffer's
  // length in pictures: a one-second buffer would hold 30 pictures where the
  // GOP held 10. Named here, it stays the GOP's (the tune's 0 when on).
  av_opt_set_int(ctx_->priv_data, "rc-lookahead", low_latency_ ? 0 : ctx_->gop_size, 0);
}

const AVFrame* h264codec_encode::prepare_picture(const std::uint8_t* data, int size,
                                                 int src_width, int src_height) {
  if (!ctx_ || !codec_frame_) return nullptr;
  av_frame_unref(codec_frame_.get());
  const int needed = av_image_get_buffer_size(src_pix_fmt_, src_width, src_height, 1);
  if (!data || needed <= 0 || size < needed) {
    last_error_ = AVERROR(EINVAL);
    return nullptr;
  }
  bool ready;
  // A planar 4:2:0 frame of the encoded size goes to the encoder as it is.
  if (src_pix_fmt_ == ctx_->pix_fmt && src_width == ctx_->width && src_height == ctx_->height) {
    ready = av_image_fill_arrays(codec_frame_->data, codec_frame_->linesize, data, src_pix_fmt_,
                                 src_width, src_height, 1) >= 0;
  } else {
    ready = convert(data, src_width, src_height);
  }
  if (!ready) return nullptr;
  codec_frame_->width = ctx_->width;
  codec_frame_->height = ctx_->height;
  codec_frame_->format = ctx_->pix_fmt;
  return codec_frame_.get();
}

bool h264codec_encode::convert(const std::uint8_t* data, int src_width, int src_height) {
  const int w = ctx_->width;
  const int h = ctx_->height;
  if (!ensure_padded_picture(encoded_picture_, encoded_format, w, h, allocator_) ||
      av_image_fill_arrays(app_frame_->data, app_frame_->linesize, data, src_pix_fmt_, src_width,
                           src_height, 1) < 0) {
    last_error_ = AVERROR(ENOMEM);
    return false;
  }
  AVFrame& picture = *encoded_picture_;
  // libyuv reads the captured frame where it lies, bottom-up ones from the
  // end, and writes the encoded size's rows exactly: no copy in between.
  // (FFmpeg's own YUY2 to 4:2:0 conversion would leave the last chroma row
  // of an odd height unwritten; libyuv takes that row's chroma alone.)
  if (src_width == w && src_height == h && libyuv_converts_to_i420(src_pix_fmt_)) {
    if (!libyuv_to_i420(src_pix_fmt_, app_frame_->data, app_frame_->linesize, w, h,
                        is_bottom_up(src_pix_fmt_), picture.data, picture.linesize)) {
      last_error_ = AVERROR(EINVAL);
      return false;
    }
    return reference_encoded_picture();
  }
  // Scaling, and the formats libyuv does not take, go through swscale. The
  // captured frame is packed and exactly its size: the scaler, which reads
  // whole blocks past a row's end, gets a padded copy of it instead, turned
  // upright on the way for bottom-up sources.
  if (!ensure_padded_picture(captured_copy_, src_pix_fmt_, src_width, src_height, allocator_)) {
    last_error_ = AVERROR(ENOMEM);
    return false;
  }
  plane_view source;
  if (is_bottom_up(src_pix_fmt_)) {
    source = flip_vertically(app_frame_->data, app_frame_->linesize, src_pix_fmt_, src_height);
  } else {
    for (int p = 0; p < 4; ++p) {
      source.data[p] = app_frame_->data[p];
      source.linesize[p] = app_frame_->linesize[p];
    }
  }
  if (!source.data[0]) {
    last_error_ = AVERROR(EINVAL);
    return false;
  }
  av_image_copy(captured_copy_->data, captured_copy_->linesize,
                const_cast<const uint8_t**>(source.data), source.linesize, src_pix_fmt_, src_width,
                src_height);

  // Nearest neighbour; the context is kept while sizes and formats stay the same.
  sws_.reset(sws_getCachedContext(sws_.release(), src_width, src_height, src_pix_fmt_, w, h,
                                  encoded_format, SWS_POINT, nullptr, nullptr, nullptr));
  if (!sws_ || sws_scale(sws_.get(), captured_copy_->data, captured_copy_->linesize, 0, src_height,
                         picture.data, picture.linesize) != h) {
    last_error_ = AVERROR(EINVAL);
    return false;
  }
  return reference_encoded_picture();
}

bool h264codec_encode::reference_encoded_picture() {
  // A reference of its own lets the encoder keep the picture without copying it.
  if (av_frame_ref(codec_frame_.get(), encoded_picture_.get()) < 0) {
    last_error_ = AVERROR(ENOMEM);
    return false;
  }
  return true;
}
