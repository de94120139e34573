// Encodes captured video frames and PCM buffers and publishes them as one
// stream: FLV for an address of the RTMP family, otherwise the container FFmpeg picks
// from the address (a local room.flv or room.mp4). One H.264 video stream in
// milliseconds and one AAC audio stream. When the connection to a server
// fails, the room goes on offline while a reconnector brings it back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture_data.h"
#include "castbay/live_av_capture.h"
#include "codec/av_holders.h"
#include "codec/h264codec_encode.h"
#include "codec/mp3_encoder.h"
#include "host_events.h"
#include "publish/output_session.h"
#include "publish/packet_clock.h"
#include "publish/publish_target.h"
#include "common/retry_schedule.h"
#include "connection/tls_trust.h"
#include "publish/link_rate.h"
#include "publish/packet_sender.h"
#include "publish/reconnector.h"
#include "publish/send_queue.h"

// Results of the publisher's operations, each failure its own value.
// open_device goes on after a failed stream or header step and reports
// every step that failed: each step's code is a power of two, negated, and
// a failed open returns the negated OR of its steps' (with_step builds it,
// has_step reads it). Any failure is negative.
namespace publish_result {
inline constexpr int ok = 0;
// open_device's steps.
inline constexpr int no_container = -(1 << 0);       // no muxer for the address
inline constexpr int io_open_failed = -(1 << 1);     // the address cannot be opened
inline constexpr int no_video_encoder = -(1 << 2);   // no H.264 encoder in FFmpeg
inline constexpr int no_video_stream = -(1 << 3);    // the video stream cannot be made
inline constexpr int video_open_failed = -(1 << 4);  // the video encoder refuses the settings
inline constexpr int no_audio_encoder = -(1 << 5);   // no AAC encoder in FFmpeg
inline constexpr int no_audio_stream = -(1 << 6);    // the audio stream cannot be made
inline constexpr int audio_open_failed = -(1 << 7);  // the audio encoder refuses the settings
inline constexpr int header_failed = -(1 << 8);      // the muxer or the server refuses the header
// write_video and write_audio.
inline constexpr int not_publishing = -(1 << 9);  // closed, or no such stream
inline constexpr int packet_refused = -(1 << 10);  // a packet refused, or the room offline
// open_device: the TLS server's certificate failed the check.
inline constexpr int server_unverified = -(1 << 11);

// open_device's `result` with the outcome of one more step added.
constexpr int with_step(int result, int step) { return -(-result | -step); }
// Whether open_device's `result` says that `step` failed.
constexpr bool has_step(int result, int step) { return (-result & -step) != 0; }
}  // namespace publish_result

// on_status codes for a refused packet: the public header's codes.
inline constexpr int status_video_refused = castbay_status_video_refused;
inline constexpr int status_audio_refused = castbay_status_audio_refused;

// on_status codes of an outage, after the refusal that began it.
inline constexpr int status_reconnecting = castbay_status_reconnecting;
inline constexpr int status_reconnected = castbay_status_reconnected;
inline constexpr int status_gave_up = castbay_status_gave_up;

// on_status codes of a congestion episode.
inline constexpr int status_congested = castbay_status_congested;
inline constexpr int status_congestion_ended = castbay_status_congestion_ended;

// The send queue's span past which pictures nothing refers to are dropped
// (ms); past it by congestion_key_margin_ms, every picture up to the next
// key frame.
inline constexpr int congestion_drop_ms = 700;
inline constexpr int low_latency_congestion_drop_ms = 250;
inline constexpr int congestion_key_margin_ms = 200;
// The most the send queue holds: past it the link does not even carry the
// sound, and the room goes offline.
inline constexpr std::size_t send_queue_bytes = 16u << 20;

// Pictures libx264 holds before the first packet comes out, with the
// encoder's settings: B-frames, the look-ahead (capped at the GOP) and one
// per thread, with a few to spare.
inline constexpr int encoder_delay_pictures = 10 + 10 + 2 + 3;

// Longest a packet waits in the muxer for the other stream's packets (us),
// for video at `fps`: the H.264 encoder's own delay in pictures (its B-frames,
// GOP look-ahead and threads) at that rate, plus half a second. Sound arrives
// that much ahead of the pictures it goes with, so a shorter wait would
// refuse pictures; a longer one would hold them behind sound that stopped.
// An encoder tuned for low latency holds one picture at most.
std::int64_t max_interleave_delay_us(int fps, bool low_latency = false);

class rtmp_publisher : public i_publish_target {
 public:
  // `audio_enabled` is the room's switch for publishing sound, read on the
  // poll thread; both references must outlive the publisher.
  rtmp_publisher(const host_events& host, const std::atomic<bool>& audio_enabled);
  ~rtmp_publisher();
  rtmp_publisher(const rtmp_publisher&) = delete;
  rtmp_publisher& operator=(const rtmp_publisher&) = delete;

  // Host's thread. Video settings from the video device; src_pix_fmt is the
  // captured frames' AVPixelFormat (YUYV422 or BGR24). fps is kept but not
  // used: frame times come from the capture times.
  void set_video_param(int bit_rate, int src_width, int src_height, int src_pix_fmt, int fps,
                       int dst_width, int dst_height) override;
  // Host's thread. sample_fmt is AV_SAMPLE_FMT_S16 or AV_SAMPLE_FMT_U8.
  void set_audio_param(int sample_rate, int sample_fmt, int channels, int bit_rate) override;
  // Host's thread: which streams open_device creates.
  void set_has_video(bool has_video) { has_video_ = has_video ? 1 : 0; }
  void set_has_audio(bool has_audio) { has_audio_ = has_audio ? 1 : 0; }
  // Host's thread, for the next open_device: an encoder that holds no
  // pictures and packets that leave as soon as they are made.
  void set_low_latency(bool enabled) { low_latency_ = enabled; }
  // Any thread, at once: how long one outage may last before the publisher
  // gives up; 0 reports an outage and reconnects no more.
  void set_reconnect_limit(std::chrono::seconds limit) {
    reconnect_limit_s_ = static_cast<int>(limit.count());
  }
  // Any thread: how TLS servers are checked, read at every connection.
  lrk::tls_trust_setting& tls_trust() { return tls_trust_; }
  // Any thread, for the next open_device: whether the video rate follows the link.
  void set_adaptive_bitrate(bool enabled) { adaptive_ = enabled; }
  // Any thread: the link's figures now.
  void read_link_stats(castbay_link_stats& stats) const;

  // Host's thread. Opens the output, sets up the marked streams and writes
  // the header. 0, or the failed steps' codes put together by
  // publish_result::with_step; once the output is open, the steps after a
  // failed one still run, and close() releases what was made.
  // An address whose server does not answer fails within publish_open_timeout.
  int open_device(const char* url);
  // Host's thread, after the poll thread stopped. Finishes the encoders and
  // the container (trailer) when the header was written, then releases
  // everything; bounded by publish_close_timeout even when the server is
  // gone. Returns 0; a second call does nothing.
  int close();

  // Poll thread. Encodes one captured frame taken at capture_time (ms) and
  // writes what the encoder finished. 0; not_publishing without video;
  // packet_refused when a packet was refused (on_status(0) reported first
  // when that began an outage), or the room is offline and the packets were
  // dropped.
  int write_video(const sample_bytes_ptr& data, int size, std::int64_t capture_time) override;
  // Poll thread. Encodes the whole encoder frames of one PCM buffer captured
  // at capture_time (ms); *leftover receives the sample frames dropped after
  // the last whole frame. 0 (also while sound is switched off, with nothing
  // encoded); not_publishing without audio; packet_refused when a packet
  // was refused (on_status(1) reported first when that began an outage; the
  // buffer's remaining packets dropped), or the room is offline.
  int write_audio(const sample_bytes_ptr& data, int size, std::int64_t capture_time,
                  int* leftover) override;

  // Host's thread, while publishing: replaces the video encoder by a new one
  // with the current settings (a new bit rate). The poll thread switches to
  // it at its next frame, after finishing the old encoder's frames; the
  // stream and its header stay.
  void reopen_video();

  // Any thread: reads the counters, or with stats->write set, replaces them.
  void access_stats(capture_stats* stats);

  // Host's thread, after open_device: samples per channel in one audio
  // encoder frame (0 without audio encoder or for a codec of any frame size).
  int audio_frame_size() const;

  // Poll thread, once a pass: notices a connection that failed, thins the
  // send queue and sets the video rate by the link, tells the host of the
  // reconnector's attempts and of its end, and takes over a connection it
  // brought back.
  void poll_pass();

 private:
  // What a new connection's stream is made from: the running encoder's
  // parameters, the stream's time base and its nominal frame rate (none
  // for sound).
  struct stream_recipe {
    lrk::av_codec_parameters_ptr parameters;
    AVRational time_base{0, 1};
    AVRational frame_rate{0, 1};
  };

  int add_video_stream();
  int add_audio_stream();
  // A new encoder over a new context, opened with the current video
  // settings; *result is 0 or video_open_failed.
  std::shared_ptr<h264codec_encode> open_video_encoder(int* result);
  // Remembers how a stream of this encoder is made again on a new connection.
  void keep_recipe(stream_recipe& recipe, const AVCodecContext& codec, AVRational time_base);
  // Reconnector's thread: a new connection to the room's address with the
  // streams of the running encoders and its header written; `remark` says
  // why a TLS server was refused or that it was not checked.
  bool reconnect(output_session& session, std::string& remark);
  // The line the host is told of a TLS connection just opened (or refused),
  // or empty.
  std::string tls_remark(const output_session& session) const;

  // Poll thread: hands the packets of one stream to the send queue in
  // order, stamped on the stream's clock; while offline they are dropped.
  // Returns 0, or packet_refused when the room is (or went) offline.
  int queue_packets(std::vector<lrk::av_packet_ptr>& packets, const AVCodecContext& codec,
                    int stream_index, packet_clock& clock, const char* log_format);
  // Poll thread: the sender's failed write begins an outage.
  void notice_failed_write();
  // Poll thread: a refused packet of the kind that on_status reports with
  // `refused_status`; the first one begins an outage.
  void went_offline(int refused_status);
  // Poll thread: drops pictures by the queue's span, follows the link with
  // the encoder's rate, and tells the host when an episode begins and ends.
  void relieve_congestion();
  void attach_new_extradata(AVPacket& packet, const AVCodecContext& codec);
  void drain_encoders(io_deadline::clock::time_point deadline);

  const host_events& host_;
  const std::atomic<bool>& audio_enabled_;

  // The connection: made by open_device on the host's thread, replaced by
  // the poll thread with one the reconnector brought back, closed by close()
  // after the poll thread stopped. Nothing else on the host's thread reads
  // it while the room runs.
  std::unique_ptr<output_session> session_;
  int video_index_ = -1;  // the streams' places in every connection
  int audio_index_ = -1;

  // Host's thread: made by open_device, released by close; the poll thread
  // uses them only between the two.
  const AVCodec* audio_codec_ = nullptr;
  const AVCodec* video_codec_ = nullptr;
  std::shared_ptr<mp3_encoder> audio_encoder_;
  // Also read by the reconnector's thread, which runs only between the two.
  std::string url_;
  output_options connection_options_;
  // The socket's unsent bytes for the connection's nominal rate (0: a file).
  int unsent_limit_bytes() const;
  // Whether the address's muxer wants the encoders' headers out of band.
  // Host's thread only, like the encoders it sets up: session_ belongs to
  // the poll thread once the room runs.
  bool global_header_ = false;

  // Host's thread: set by the manager, never cleared.
  int has_video_ = 0;
  int has_audio_ = 0;
  int sample_rate_ = 0;
  int sample_fmt_ = 0;
  int channels_ = 0;
  int audio_bit_rate_ = 0;
  bool low_latency_ = false;

  // Guarded by video_lock_: the host's thread changes the settings and hands
  // over a re-opened encoder while the poll thread encodes.
  mutable std::mutex video_lock_;
  int video_bit_rate_ = 0;
  int src_width_ = 0;
  int src_height_ = 0;
  int dst_width_ = 0;
  int dst_height_ = 0;
  int src_pix_fmt_ = 0;
  int fps_ = 0;
  std::shared_ptr<h264codec_encode> video_encoder_;
  std::shared_ptr<h264codec_encode> pending_video_encoder_;  // re-opened, not yet in use

  // Guarded by recipe_lock_: the poll thread updates them when a re-opened
  // encoder takes over, the reconnector's thread reads them.
  std::mutex recipe_lock_;
  stream_recipe video_recipe_;
  stream_recipe audio_recipe_;

  // Poll thread (and open_device and close(), while it does not run).
  packet_clock video_clock_;
  packet_clock audio_clock_;
  bool announce_extradata_ = false;  // the first packet of a re-opened encoder
  bool offline_ = false;             // an outage began; packets are dropped

  // The send path: packets wait in the queue, the sender writes them to
  // session_. Declared after session_, so that the sender stops first.
  send_queue queue_{send_queue_bytes};
  packet_sender sender_{queue_};

  // Poll thread, made by open_device: the rate the link takes, and the
  // state of a congestion episode.
  std::unique_ptr<link_rate> rate_;
  bool adaptive_now_ = true;  // the host's choice when the room opened
  bool congested_ = false;
  link_rate::clock::time_point calm_since_{};  // queue short and host rate back
  bool calm_ = true;
  // When the link last took something: a link that takes nothing is an
  // outage in the making, not congestion.
  std::int64_t sent_before_ = 0;
  link_rate::clock::time_point last_taken_{};
  link_rate::clock::time_point last_drop_{};  // pictures last dropped for the link

  // Any thread.
  std::atomic<bool> adaptive_{true};
  std::atomic<int> drop_span_ms_{congestion_drop_ms};
  std::atomic<int> queue_ms_{0};
  std::atomic<int> bit_rate_now_{0};
  std::atomic<int> host_bit_rate_{0};
  std::atomic<std::int64_t> dropped_pictures_{0};
  lrk::tls_trust_setting tls_trust_;
  std::atomic<int> reconnect_limit_s_{
      static_cast<int>(lrk::retry_schedule::default_limit.count())};
  // Declared last: stopped before anything its thread reads goes away.
  reconnector reconnector_{reconnect_limit_s_};
};
