#include "rtmp_publisher.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>
#include <utility>

#include "common/masked_address.h"
#include "common/printf_text.h"
#include "common/retry_schedule.h"
#include "publish/encoder_with_context.h"
#include "publish/h264_nal.h"

namespace {

constexpr const char* video_packet_line = "==========video frame pts:%lld";
constexpr const char* audio_packet_line = "***audio frame pts:%lld";

io_deadline::clock::time_point from_now(io_deadline::clock::duration budget) {
  return io_deadline::clock::now() + budget;
}

// libx264 when FFmpeg has it, whatever else is registered for H.264.
const AVCodec* find_encoder(AVCodecID codec_id) {
  if (codec_id == AV_CODEC_ID_H264)
    if (const AVCodec* x264 = avcodec_find_encoder_by_name("libx264")) return x264;
  return avcodec_find_encoder(codec_id);
}

// A connection worth making again: a server, not a local file that a new
// connection would truncate.
bool is_network_address(const std::string& url) {
  const std::size_t scheme = url.find("://");
  return scheme != std::string::npos && scheme > 0 && url.compare(0, scheme, "file") != 0;
}

// The room's requested rate, which the muxer writes into the stream's
// metadata (FLV's "framerate") for players that size their buffers by it.
// Before the header; nothing for a stream without one (sound).
void describe_frame_rate(AVStream& stream, AVRational rate) {
  if (rate.num <= 0 || rate.den <= 0) return;
  stream.avg_frame_rate = rate;
  stream.r_frame_rate = rate;
}

}  // namespace

std::int64_t max_interleave_delay_us(int fps, bool low_latency) {
  const int rate = fps > 0 ? fps : 20;
  const int pictures = low_latency ? 1 : encoder_delay_pictures;
  const std::int64_t delay = 500000 + std::int64_t{pictures} * 1000000 / rate;
  // FFmpeg's own default, which is already long enough for a player to give up.
  return std::min<std::int64_t>(delay, 10000000);
}

rtmp_publisher::rtmp_publisher(const host_events& host, const std::atomic<bool>& audio_enabled)
    : host_(host), audio_enabled_(audio_enabled) {}

rtmp_publisher::~rtmp_publisher() { close(); }

void rtmp_publisher::set_video_param(int bit_rate, int src_width, int src_height,
                                     int src_pix_fmt, int fps, int dst_width, int dst_height) {
  std::lock_guard lock(video_lock_);
  video_bit_rate_ = bit_rate;
  src_width_ = src_width;
  src_height_ = src_height;
  src_pix_fmt_ = src_pix_fmt;
  fps_ = fps;
  dst_width_ = dst_width;
  dst_height_ = dst_height;
}

void rtmp_publisher::set_audio_param(int sample_rate, int sample_fmt, int channels,
                                     int bit_rate) {
  sample_rate_ = sample_rate;
  sample_fmt_ = sample_fmt;
  channels_ = channels;
  audio_bit_rate_ = bit_rate;
}

int rtmp_publisher::open_device(const char* url) {
  // The manager closes before it opens again; a stray second open must not
  // leak the first connection.
  if (session_) close();
  url_ = url ? url : "";

  {
    std::lock_guard lock(video_lock_);
    connection_options_.max_interleave_delta_us = max_interleave_delay_us(fps_, low_latency_);
  }
  connection_options_.low_latency = low_latency_;
  connection_options_.tls = tls_trust_.get();
  connection_options_.unsent_limit_bytes = unsent_limit_bytes();
  session_ = std::make_unique<output_session>();
  if (!session_->allocate(url_, connection_options_)) return publish_result::no_container;
  // Every connection to the address has this muxer; the host's thread reads
  // the flag when it re-opens the encoder while the poll thread replaces
  // session_.
  global_header_ = session_->wants_global_header();
  // The stream name is the room's key: no line shows it, nor carries it.
  const std::string shown = lrk::masked_address(url_);
  const char* address = shown.c_str();
  host_.log(0, "output context alloc success for rtmp publisher url:%s", address);
  const bool opened = session_->open_io();
  if (const std::string remark = tls_remark(*session_); !remark.empty())
    host_.log(0, "%s", remark.c_str());
  if (!opened) {
    host_.log(0, "avio_open failed!", address);
    return session_->tls_refusal().empty() ? publish_result::io_open_failed
                                           : publish_result::server_unverified;
  }
  host_.log(0, "avio_open success!", address);

  int result = publish_result::ok;
  if (has_video_) {
    result = publish_result::with_step(result, add_video_stream());
    if (result == 0) host_.log(0, "video stream setted!", address);
  }
  if (has_audio_) {
    result = publish_result::with_step(result, add_audio_stream());
    if (result == 0) host_.log(0, "audio stream setted!", address);
  }
  if (!session_->write_header())
    result = publish_result::with_step(result, publish_result::header_failed);
  host_.log(0, "stream head writed!", address);

  packet_sender::counters counted = sender_.taken();
  counted.audio_bytes = 0;
  counted.video_bytes = 0;
  sender_.set_taken(counted);

  {
    std::lock_guard lock(video_lock_);
    rate_ = std::make_unique<link_rate>(video_bit_rate_, audio_bit_rate_,
                                        low_latency_ ? link_rate::low_latency_trigger_ms
                                                     : link_rate::trigger_ms);
    host_bit_rate_ = video_bit_rate_;
    bit_rate_now_ = video_bit_rate_;
  }
  drop_span_ms_ = low_latency_ ? low_latency_congestion_drop_ms : congestion_drop_ms;
  adaptive_now_ = adaptive_;
  congested_ = false;
  calm_ = true;
  dropped_pictures_ = 0;
  queue_ms_ = 0;
  queue_.clear();
  if (result == publish_result::ok && !sender_.send_to(session_.get()))
    result = publish_result::header_failed;
  return result;
}

void rtmp_publisher::keep_recipe(stream_recipe& recipe, const AVCodecContext& codec,
                                 AVRational time_base) {
  std::lock_guard lock(recipe_lock_);
  if (!recipe.parameters) recipe.parameters.reset(avcodec_parameters_alloc());
  if (recipe.parameters) avcodec_parameters_from_context(recipe.parameters.get(), &codec);
  recipe.time_base = time_base;
  recipe.frame_rate = codec.framerate;
}

std::shared_ptr<h264codec_encode> rtmp_publisher::open_video_encoder(int* result) {
  *result = publish_result::video_open_failed;
  std::shared_ptr<h264codec_encode> encoder =
      make_encoder<h264codec_encode>(video_codec_, global_header_);
  if (!encoder) return nullptr;
  {
    std::lock_guard lock(video_lock_);
    encoder->set_params(video_bit_rate_, dst_width_, dst_height_, src_pix_fmt_);
    encoder->set_low_latency(connection_options_.low_latency);
    // Timestamps still come from the capture clock; the nominal rate only
    // tells the rate control how many pictures share the bit rate. Without
    // it x264 plans for 1000 pictures a second (the 1/1000 time base) and
    // starts every room at its coarsest quantiser.
    encoder->context()->framerate = AVRational{fps_ > 0 ? fps_ : 20, 1};
  }
  if (avcodec_open2(encoder->context(), encoder->codec(), nullptr) == 0) *result = 0;
  return encoder;
}

int rtmp_publisher::add_video_stream() {
  // The publisher picks H.264 itself: a muxer's defaults are read-only.
  video_codec_ = find_encoder(AV_CODEC_ID_H264);
  if (!video_codec_) return publish_result::no_video_encoder;
  AVStream* stream = session_->add_stream(AV_CODEC_ID_H264);
  if (!stream) return publish_result::no_video_stream;
  video_index_ = stream->index;
  stream->time_base = AVRational{1, 1000};

  int result = publish_result::ok;
  std::shared_ptr<h264codec_encode> encoder = open_video_encoder(&result);
  if (encoder && result == 0) {
    avcodec_parameters_from_context(stream->codecpar, encoder->context());
    describe_frame_rate(*stream, encoder->context()->framerate);
    keep_recipe(video_recipe_, *encoder->context(), stream->time_base);
  }
  std::lock_guard lock(video_lock_);
  video_encoder_ = std::move(encoder);
  pending_video_encoder_.reset();
  return result;
}

int rtmp_publisher::add_audio_stream() {
  audio_codec_ = find_encoder(AV_CODEC_ID_AAC);
  if (!audio_codec_) return publish_result::no_audio_encoder;
  AVStream* stream = session_->add_stream(AV_CODEC_ID_AAC);
  if (!stream) return publish_result::no_audio_stream;
  audio_index_ = stream->index;
  audio_encoder_ = make_encoder<mp3_encoder>(audio_codec_, global_header_);
  if (!audio_encoder_) return publish_result::audio_open_failed;
  audio_encoder_->set_params(sample_rate_, sample_fmt_, channels_, audio_bit_rate_);
  AVCodecContext* codec = audio_encoder_->context();
  if (avcodec_open2(codec, audio_codec_, nullptr) < 0) return publish_result::audio_open_failed;
  stream->time_base = AVRational{1, codec->sample_rate};
  avcodec_parameters_from_context(stream->codecpar, codec);
  keep_recipe(audio_recipe_, *codec, stream->time_base);
  return publish_result::ok;
}

std::string rtmp_publisher::tls_remark(const output_session& session) const {
  const std::string shown = lrk::masked_address(session.url());
  if (!session.tls_refusal().empty())
    return lrk::printf_text(lrk::tls_refused_line, session.tls_refusal().c_str(), shown.c_str());
  if (session.tls_unchecked()) return lrk::printf_text(lrk::tls_unchecked_line, shown.c_str());
  return {};
}

bool rtmp_publisher::reconnect(output_session& session, std::string& remark) {
  std::vector<stream_recipe> recipes;
  {
    std::lock_guard lock(recipe_lock_);
    // The streams keep their places: video first, as open_device made them.
    for (const stream_recipe* kept : {&video_recipe_, &audio_recipe_}) {
      if (!kept->parameters) continue;
      stream_recipe copy{lrk::av_codec_parameters_ptr(avcodec_parameters_alloc()), kept->time_base,
                         kept->frame_rate};
      if (!copy.parameters || avcodec_parameters_copy(copy.parameters.get(), kept->parameters.get()) < 0)
        return false;
      recipes.push_back(std::move(copy));
    }
  }
  // The host's latest trust applies to every attempt.
  output_options options = connection_options_;
  options.tls = tls_trust_.get();
  if (!session.allocate(url_, options)) return false;
  const bool opened = session.open_io();
  remark = tls_remark(session);
  if (!opened) {
    if (!remark.empty()) remark = "refused: " + remark;
    return false;
  }
  for (const stream_recipe& recipe : recipes) {
    AVStream* stream = session.add_stream(*recipe.parameters, recipe.time_base);
    if (!stream) return false;
    describe_frame_rate(*stream, recipe.frame_rate);
  }
  return session.write_header();
}

int rtmp_publisher::write_video(const sample_bytes_ptr& data, int size,
                                std::int64_t capture_time) {
  std::shared_ptr<h264codec_encode> encoder;
  std::shared_ptr<h264codec_encode> retired;
  int src_width = 0;
  int src_height = 0;
  {
    std::lock_guard lock(video_lock_);
    if (pending_video_encoder_) {
      retired = std::exchange(video_encoder_, std::move(pending_video_encoder_));
      announce_extradata_ = true;
    }
    encoder = video_encoder_;
    src_width = src_width_;
    src_height = src_height_;
  }
  if (!encoder || video_index_ < 0 || !session_ || !session_->header_written())
    return publish_result::not_publishing;
  if (retired) keep_recipe(video_recipe_, *encoder->context(), AVRational{1, 1000});

  notice_failed_write();
  int written = 0;
  if (retired) {
    // The old encoder's delayed frames go out before the new encoder's first.
    std::vector<lrk::av_packet_ptr> held = retired->flush();
    written = queue_packets(held, *retired->context(), video_index_, video_clock_, video_packet_line);
    session_->stream(video_index_)->codecpar->bit_rate = encoder->context()->bit_rate;
  }
  if (written == 0) {
    std::vector<lrk::av_packet_ptr> packets =
        encoder->encode(data.get(), size, src_width, src_height, capture_time);
    if (announce_extradata_ && !packets.empty()) {
      attach_new_extradata(*packets.front(), *encoder->context());
      announce_extradata_ = false;
    }
    written = queue_packets(packets, *encoder->context(), video_index_, video_clock_, video_packet_line);
  }
  return written < 0 ? publish_result::packet_refused : publish_result::ok;
}

int rtmp_publisher::write_audio(const sample_bytes_ptr& data, int size, std::int64_t capture_time,
                                int* leftover) {
  if (!audio_enabled_) return publish_result::ok;
  const std::shared_ptr<mp3_encoder> encoder = audio_encoder_;
  if (!encoder || audio_index_ < 0 || !session_ || !session_->header_written())
    return publish_result::not_publishing;

  notice_failed_write();
  int ignored = 0;
  std::vector<lrk::av_packet_ptr> packets =
      encoder->encode(data.get(), size, capture_time, leftover ? leftover : &ignored);
  return queue_packets(packets, *encoder->context(), audio_index_, audio_clock_, audio_packet_line) < 0
             ? publish_result::packet_refused
             : publish_result::ok;
}

int rtmp_publisher::queue_packets(std::vector<lrk::av_packet_ptr>& packets,
                                  const AVCodecContext& codec, int stream_index,
                                  packet_clock& clock, const char* log_format) {
  const AVStream& stream = *session_->stream(stream_index);
  const bool video = stream_index == video_index_;
  for (lrk::av_packet_ptr& packet : packets) {
    av_packet_rescale_ts(packet.get(), codec.time_base, stream.time_base);
    // Stamped even when dropped: the room's clock goes on through an
    // outage, so a new connection continues its times, never going back.
    clock.stamp(*packet);
    // A live room drops what it encodes while offline.
    if (offline_) return publish_result::packet_refused;
    host_.log(3, log_format, static_cast<long long>(packet->pts));
    packet->stream_index = stream.index;
    queued_packet queued;
    queued.video = video;
    queued.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    queued.disposable = video && is_disposable_picture(*packet);
    // With the sound off, the pictures have nothing to wait for.
    queued.alone = video && !audio_enabled_;
    queued.time_ms = av_rescale_q(packet->dts, stream.time_base, AVRational{1, 1000});
    queued.packet = std::move(packet);
    switch (queue_.push(std::move(queued))) {
      case send_queue::pushed::queued: break;
      case send_queue::pushed::dropped_awaiting_key: ++dropped_pictures_; break;
      case send_queue::pushed::full:
        // The link does not even carry the sound: an outage.
        host_.log(0, "the link takes less than the room's sound: %lld bytes wait to be sent",
                  static_cast<long long>(queue_.bytes()));
        went_offline(video ? status_video_refused : status_audio_refused);
        return publish_result::packet_refused;
    }
  }
  return 0;
}

void rtmp_publisher::notice_failed_write() {
  if (!offline_ && sender_.failed())
    went_offline(sender_.failed_on_video() ? status_video_refused : status_audio_refused);
}

void rtmp_publisher::went_offline(int refused_status) {
  if (offline_) return;
  offline_ = true;
  // An outage ends a congestion episode: the link is gone, not slow.
  if (congested_) {
    congested_ = false;
    host_.status(status_congestion_ended);
  }
  // What waited is dropped, never sent late; the broken connection is not
  // written to again.
  sender_.halt();
  queue_.clear();
  queue_ms_ = 0;
  // The refusal that began the outage is reported as it always was; what
  // follows is the reconnector's to say.
  host_.status(refused_status);
  if (reconnect_limit_s_ <= 0 || !is_network_address(url_)) return;
  host_.status(status_reconnecting);
  if (!reconnector_.start([this](output_session& session, std::string& remark) {
        return reconnect(session, remark);
      }))
    host_.status(status_gave_up);
}

void rtmp_publisher::poll_pass() {
  if (!session_ || !session_->header_written()) return;
  notice_failed_write();
  if (!offline_) {
    relieve_congestion();
    return;
  }
  reconnector::news news = reconnector_.take();
  for (const reconnector::attempt& a : news.attempts)
    host_.log(0, "reconnecting to the server: attempt %d in %lld ms", a.number,
              static_cast<long long>(a.waited.count()));
  for (const reconnector::remark& r : news.remarks)
    host_.log(0, "reconnecting to the server: attempt %d: %s", r.number, r.text.c_str());
  if (news.connected) {
    // The broken connection is not waited on: its writes already failed.
    std::unique_ptr<output_session> broken = std::exchange(session_, std::move(news.connected));
    broken->cut();
    sender_.send_to(session_.get());
    broken.reset();
    offline_ = false;
    {
      std::lock_guard lock(video_lock_);
      if (video_encoder_) video_encoder_->request_keyframe();
    }
    host_.status(status_reconnected);
  } else if (news.gave_up) {
    host_.status(status_gave_up);
  }
}

void rtmp_publisher::attach_new_extradata(AVPacket& packet, const AVCodecContext& codec) {
  // The muxer sends a new sequence header when these differ from the stream's,
  // so players already watching pick up the new encoder's parameter sets.
  if (!codec.extradata || codec.extradata_size <= 0) return;
  std::uint8_t* side =
      av_packet_new_side_data(&packet, AV_PKT_DATA_NEW_EXTRADATA, codec.extradata_size);
  if (side) std::memcpy(side, codec.extradata, codec.extradata_size);
}

void rtmp_publisher::reopen_video() {
  {
    std::lock_guard lock(video_lock_);
    if (!video_encoder_) return;
  }
  int result = 0;
  std::shared_ptr<h264codec_encode> encoder = open_video_encoder(&result);
  if (!encoder || result < 0) {
    // The running encoder stays: a failed re-open must not end the video.
    host_.log(0, "video encoder re-open failed!");
    return;
  }
  std::lock_guard lock(video_lock_);
  if (video_encoder_) pending_video_encoder_ = std::move(encoder);
}

void rtmp_publisher::drain_encoders(io_deadline::clock::time_point deadline) {
  std::shared_ptr<h264codec_encode> video;
  {
    std::lock_guard lock(video_lock_);
    video = video_encoder_;
  }
  if (video && video_index_ >= 0) {
    std::vector<lrk::av_packet_ptr> held = video->flush();
    if (queue_packets(held, *video->context(), video_index_, video_clock_, video_packet_line) < 0)
      return;
  }
  if (audio_encoder_ && audio_index_ >= 0) {
    std::vector<lrk::av_packet_ptr> held = audio_encoder_->flush();
    queue_packets(held, *audio_encoder_->context(), audio_index_, audio_clock_, audio_packet_line);
  }
  // Written out by the sender before the trailer.
  sender_.finish(deadline);
}

int rtmp_publisher::close() {
  // A connection being brought back is cut, whatever it was doing.
  reconnector_.stop();
  if (session_) {
    const auto deadline = from_now(publish_close_timeout);
    // What the encoders still hold and the trailer make a complete file;
    // nothing is drained into a connection that is gone.
    if (session_->header_written() && !offline_) drain_encoders(deadline);
    sender_.stop();
    queue_.clear();
    session_->close(deadline);
    session_.reset();
    video_index_ = -1;
    audio_index_ = -1;
    video_codec_ = nullptr;
    audio_codec_ = nullptr;
    video_clock_ = packet_clock{};
    audio_clock_ = packet_clock{};
    announce_extradata_ = false;
    offline_ = false;
    global_header_ = false;
    rate_.reset();
    queue_ms_ = 0;
    bit_rate_now_ = 0;
    host_bit_rate_ = 0;
  }
  {
    std::lock_guard lock(recipe_lock_);
    video_recipe_ = stream_recipe{};
    audio_recipe_ = stream_recipe{};
  }
  audio_encoder_.reset();
  std::shared_ptr<h264codec_encode> video;
  {
    std::lock_guard lock(video_lock_);
    video = std::move(video_encoder_);
    pending_video_encoder_.reset();
  }
  return 0;
}

void rtmp_publisher::access_stats(capture_stats* stats) {
  if (!stats) return;
  if (stats->write) {
    sender_.set_taken({static_cast<std::int64_t>(stats->video_bytes),
                       static_cast<std::int64_t>(stats->audio_bytes),
                       static_cast<std::int64_t>(stats->video_frames)});
  } else {
    const packet_sender::counters taken = sender_.taken();
    stats->video_bytes = static_cast<std::uint64_t>(taken.video_bytes);
    stats->audio_bytes = static_cast<std::uint64_t>(taken.audio_bytes);
    stats->video_frames = static_cast<std::uint64_t>(taken.video_packets);
  }
}

void rtmp_publisher::read_link_stats(castbay_link_stats& stats) const {
  const int drop_span = drop_span_ms_;
  const int queued = queue_ms_.load();
  // Each member only where the host's struct has room for it.
  auto fill = [&](auto& member, auto value) {
    const auto end = reinterpret_cast<const char*>(&member) + sizeof member;
    if (end - reinterpret_cast<const char*>(&stats) <= stats.size)
      member = static_cast<std::remove_reference_t<decltype(member)>>(value);
  };
  fill(stats.queue_ms, queued);
  fill(stats.bit_rate, bit_rate_now_.load());
  fill(stats.host_bit_rate, host_bit_rate_.load());
  fill(stats.throughput, std::min<std::int64_t>(sender_.throughput(), INT32_MAX));
  fill(stats.dropped_pictures, dropped_pictures_.load());
  fill(stats.bytes_sent, sender_.bytes_sent());
  fill(stats.congestion, std::clamp(static_cast<double>(queued) / drop_span, 0.0, 1.0));
}

int rtmp_publisher::unsent_limit_bytes() const {
  std::lock_guard lock(video_lock_);
  // About 50 ms of the room's nominal rate, and a few packets' worth at
  // least: what the library cannot see and drop stays well under 100 ms.
  const int per_second = (std::max(video_bit_rate_, 0) + std::max(audio_bit_rate_, 0)) / 8;
  return std::max(per_second / 20, 4096);
}

void rtmp_publisher::relieve_congestion() {
  if (!rate_) return;
  const auto now = link_rate::clock::now();
  const std::int64_t span = queue_.span_ms();
  int dropped = 0;
  if (span > drop_span_ms_ + congestion_key_margin_ms) {
    // The pictures wait for the GOP's next key frame (ten pictures at most):
    // asking for one sooner would only add key frames, the dearest
    // pictures, to a link that cannot carry the room.
    dropped = queue_.drop_until_key();
  } else if (span > drop_span_ms_) {
    dropped = queue_.drop_disposable();
  }
  dropped_pictures_ += dropped;
  const std::int64_t left = queue_.span_ms();
  queue_ms_ = static_cast<int>(std::min<std::int64_t>(left, INT32_MAX));

  {
    // A new rate of the host's own (a quality change) is the new ceiling.
    std::lock_guard lock(video_lock_);
    if (video_bit_rate_ != rate_->host_rate()) {
      rate_ = std::make_unique<link_rate>(video_bit_rate_, audio_bit_rate_, rate_->trigger());
      host_bit_rate_ = video_bit_rate_;
    }
  }
  const int before = rate_->current();
  const int rate = adaptive_now_ ? rate_->next(now, left, sender_.throughput()) : before;
  if (rate != before) {
    std::lock_guard lock(video_lock_);
    if (video_encoder_) video_encoder_->set_bit_rate(rate);
    host_.log(1, "video bit rate %d bit/s for a link of %lld bit/s", rate,
              static_cast<long long>(sender_.throughput()));
  }
  bit_rate_now_ = rate;

  // What the server acknowledged, where the socket is known: a write of a
  // large picture over a slow link takes long, but its bytes keep moving.
  const long long acked = session_->bytes_acked();
  const std::int64_t taken = acked >= 0 ? acked : sender_.bytes_sent();
  if (taken != sent_before_ || queue_.empty()) last_taken_ = now;
  sent_before_ = taken;
  const bool moving = now - last_taken_ < std::chrono::milliseconds(500);
  // A rate below the host's, or pictures dropped within the last second,
  // while the link moves: a drop made while a long write held the link's
  // progress still counts once the link is seen moving.
  if (dropped > 0) last_drop_ = now;
  const bool strained = now - last_drop_ < std::chrono::seconds(1) || rate < rate_->host_rate();
  if (!congested_ && moving && strained) {
    congested_ = true;
    host_.status(status_congested);
  }
  // Over once the queue has stayed short with the host's rate back.
  const bool calm = left * 2 <= rate_->trigger() && rate == rate_->host_rate();
  if (calm && !calm_) calm_since_ = now;
  calm_ = calm;
  if (congested_ && calm && now - calm_since_ >= link_rate::hold_down) {
    congested_ = false;
    host_.status(status_congestion_ended);
  }
}

int rtmp_publisher::audio_frame_size() const {
  return audio_encoder_ && audio_encoder_->context() ? audio_encoder_->context()->frame_size : 0;
}
