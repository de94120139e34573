#include "publish/output_session.h"

#include <optional>
#include <set>
#include <string>

#include "common/rtmp_address.h"
#include "connection/certificate_check.h"
#include "publish/address_resolver.h"
#include "publish/unsent_limit.h"

namespace {

io_deadline::clock::time_point from_now(io_deadline::clock::duration budget) {
  return io_deadline::clock::now() + budget;
}

}  // namespace

output_session::~output_session() { close(io_deadline::clock::now()); }

bool output_session::allocate(const std::string& url, const output_options& options) {
  url_ = url;
  options_ = options;
  first_dts_us_ = AV_NOPTS_VALUE;
  AVFormatContext* context = nullptr;
  const int allocated =
      lrk::is_rtmp_family(url_) ? avformat_alloc_output_context2(&context, nullptr, "flv", nullptr)
              : avformat_alloc_output_context2(&context, nullptr, nullptr, url_.c_str());
  context_.reset(context);
  if (allocated < 0 || !context_) return false;
  context_->interrupt_callback = deadline_.callback();
  // When one stream goes quiet (sound disabled, a stalled microphone) the
  // other must not wait for it behind the muxer's interleaving for long.
  context_->max_interleave_delta = options_.max_interleave_delta_us;
  // A server gets every packet at once, so that what waits for a slow link
  // waits in the send queue, not in the I/O buffer.
  if (options_.low_latency || lrk::is_rtmp_family(url_)) context_->flags |= AVFMT_FLAG_FLUSH_PACKETS;
  return true;
}

bool output_session::open_io() {
  tls_unchecked_ = false;
  socket_ = -1;
  tls_refusal_.clear();
  if (context_->oformat->flags & AVFMT_NOFILE) return true;
  // A server address without a server: refused before any I/O.
  if (lrk::is_rtmp_family(url_) && !lrk::names_a_host(url_)) return false;
  armed_deadline bound(deadline_, from_now(publish_open_timeout));
  // The name is looked up within the same bound, where cut() reaches it:
  // FFmpeg's own lookup would block past both.
  const std::optional<connect_target> target =
      resolve_connect_target(url_, context_->interrupt_callback);
  if (!target) return false;
  for (const std::string& url : target->urls) {
    // rw_timeout (not "timeout", which makes an rtmp client listen) bounds
    // every read and write of the connection for its whole life.
    lrk::av_dictionary options;
    options.set("rw_timeout",
                std::to_string(std::chrono::microseconds(publish_write_timeout).count()).c_str());
    if (options_.low_latency) options.set("tcp_nodelay", "1");
    if (!target->rtmp_tc_url.empty()) options.set("rtmp_tcurl", target->rtmp_tc_url.c_str());
    lrk::add_tls_options(options, options_.tls, url);
    // Not AVIO_FLAG_DIRECT: the rtmp protocol then gets the muxer's writes
    // piece by piece and no player can read the stream. The muxer flushes
    // after every packet instead (AVFMT_FLAG_FLUSH_PACKETS).
    const std::set<ino_t> sockets_before = open_sockets();
    const int opened = avio_open2(&context_->pb, url.c_str(), AVIO_FLAG_WRITE,
                                  &context_->interrupt_callback, options.get());
    const bool over_tls = lrk::runs_over_tls(url);
    if (opened >= 0) {
      tls_unchecked_ = over_tls && !options_.tls.verify;
      if (options_.unsent_limit_bytes > 0)
        socket_ = limit_unsent(sockets_before, options_.unsent_limit_bytes);
      return true;
    }
    const AVIOInterruptCB& stop = context_->interrupt_callback;
    // FFmpeg's TLS layer fails a check with an I/O error and no reason.
    if (over_tls && options_.tls.verify && opened == AVERROR(EIO)) {
      tls_refusal_ = lrk::certificate_problem(url, options_.tls, stop);
      if (!tls_refusal_.empty()) return false;
    }
    // The next address, unless the bound or a cut ended this one.
    if (stop.callback(stop.opaque)) return false;
  }
  return false;
}

long long output_session::bytes_acked() const {
  // The descriptor is FFmpeg's and open while the I/O context is.
  return context_ && context_->pb ? ::bytes_acked(socket_) : -1;
}

AVStream* output_session::add_stream(AVCodecID codec_id) {
  AVStream* stream = avformat_new_stream(context_.get(), nullptr);
  if (!stream) return nullptr;
  stream->id = static_cast<int>(context_->nb_streams) - 1;
  stream->codecpar->codec_id = codec_id;
  return stream;
}

AVStream* output_session::add_stream(const AVCodecParameters& parameters, AVRational time_base) {
  AVStream* stream = add_stream(parameters.codec_id);
  if (!stream || avcodec_parameters_copy(stream->codecpar, &parameters) < 0) return nullptr;
  stream->time_base = time_base;
  return stream;
}

AVStream* output_session::stream(int index) const {
  if (!context_ || index < 0 || index >= static_cast<int>(context_->nb_streams)) return nullptr;
  return context_->streams[index];
}

bool output_session::wants_global_header() const {
  return context_ && (context_->oformat->flags & AVFMT_GLOBALHEADER);
}

bool output_session::write_header() {
  armed_deadline bound(deadline_, from_now(publish_write_timeout));
  if (avformat_write_header(context_.get(), nullptr) < 0) return false;
  header_written_ = true;
  return true;
}

int output_session::write(AVPacket& packet, io_deadline::clock::time_point deadline, bool alone) {
  armed_deadline bound(deadline_, deadline);
  if ((!options_.low_latency && !alone) || packet.dts == AV_NOPTS_VALUE) {
    interleaving_ = true;
    return av_interleaved_write_frame(context_.get(), &packet);
  }
  // At once, rather than held in the muxer until the other stream passes
  // the packet's time: in low latency pictures are stamped 100 ms after the
  // sound captured with them, so interleaving holds every picture that long;
  // with the sound off, it would hold them for as long as the muxer waits
  // (over a second). What the muxer held goes first, in its order. The FLV
  // muxer refuses a packet older than the connection's first; only sound
  // from just before a new connection's first picture can be, and it is
  // dropped.
  if (interleaving_) {
    interleaving_ = false;
    const int flushed = av_interleaved_write_frame(context_.get(), nullptr);
    if (flushed < 0) {
      av_packet_unref(&packet);
      return flushed;
    }
  }
  const AVStream& stream = *context_->streams[packet.stream_index];
  const std::int64_t dts_us = av_rescale_q(packet.dts, stream.time_base, AV_TIME_BASE_Q);
  if (first_dts_us_ == AV_NOPTS_VALUE) first_dts_us_ = dts_us;
  const int result = dts_us >= first_dts_us_ ? av_write_frame(context_.get(), &packet) : packet_skipped;
  av_packet_unref(&packet);
  return result;
}

void output_session::close(io_deadline::clock::time_point deadline) {
  if (!context_) return;
  // A connection that already failed a write is not waited on again.
  if (context_->pb && context_->pb->error < 0) deadline = io_deadline::clock::now();
  if (header_written_) {
    armed_deadline bound(deadline_, deadline);
    av_write_trailer(context_.get());
  }
  {
    // Closing the I/O flushes its buffer and ends the connection.
    armed_deadline bound(deadline_, deadline);
    context_.reset();
  }
  socket_ = -1;
  header_written_ = false;
}
