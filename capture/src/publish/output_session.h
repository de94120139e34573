// One connection to the room's address: the output context with its muxer,
// its I/O, its streams and its header. The publisher opens one when a room
// is hosted and, after an outage, builds new ones off the poll thread with
// the running encoders' parameters, handing over each that is ready.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "codec/av_holders.h"
#include "connection/tls_trust.h"
#include "publish/io_deadline.h"

// Bounds on blocking network calls.
inline constexpr std::chrono::seconds publish_open_timeout{5};   // connect and handshake
inline constexpr std::chrono::seconds publish_write_timeout{5};  // one write call
inline constexpr std::chrono::seconds publish_close_timeout{3};  // the whole of close()

// How the connection carries packets.
struct output_options {
  // Longest a packet waits in the muxer for the other stream's (us).
  std::int64_t max_interleave_delta_us = 0;
  // Every packet leaves at once: not held for the other stream's, no I/O
  // buffering, TCP_NODELAY.
  bool low_latency = false;
  // How an rtmps or rtmpts server is checked.
  lrk::tls_trust tls;
  // The most the connection's socket keeps unsent (bytes; 0: no bound).
  int unsent_limit_bytes = 0;
};

// write()'s result for a packet let go of unwritten (low latency only).
inline constexpr int packet_skipped = 1;

class output_session {
 public:
  output_session() = default;
  ~output_session();
  output_session(const output_session&) = delete;
  output_session& operator=(const output_session&) = delete;

  // Makes the output context: FLV for an address of the RTMP family
  // (rtmp, rtmps, rtmpt, rtmpts), else the container FFmpeg picks from the
  // address. False when there is none.
  bool allocate(const std::string& url, const output_options& options);
  // Connects (nothing for a muxer that writes no file), bounded by
  // publish_open_timeout and by cut(), the lookup of the address's host name
  // included (see address_resolver.h), and so is the check of a TLS
  // server's certificate. False when the address cannot be opened.
  bool open_io();
  // After open_io: the connection runs over TLS without checking its server.
  bool tls_unchecked() const { return tls_unchecked_; }
  // Bytes the server's side of the connection acknowledged, which goes on
  // rising while the link carries anything; -1 when unknown (a file, a
  // socket not found).
  long long bytes_acked() const;
  // After a failed open_io: why the server's certificate failed the check;
  // empty when the failure was something else.
  const std::string& tls_refusal() const { return tls_refusal_; }
  // A new stream for `codec_id`; null when it cannot be made.
  AVStream* add_stream(AVCodecID codec_id);
  // A new stream described by `parameters` in `time_base`; null on failure.
  AVStream* add_stream(const AVCodecParameters& parameters, AVRational time_base);
  // Writes the header within publish_write_timeout; false on failure.
  bool write_header();
  // Writes one packet of a stream of this session by `deadline`; takes the
  // packet's reference whatever the outcome. FFmpeg's result, or
  // packet_skipped. `alone`: no other stream is sending now (the sound is
  // switched off), so the packet is not held to interleave with it.
  int write(AVPacket& packet, io_deadline::clock::time_point deadline, bool alone = false);
  // Finishes the container (trailer) when its header was written, then
  // closes the connection, all by `deadline`; a connection that already
  // failed a write is not waited on. A second call does nothing.
  void close(io_deadline::clock::time_point deadline);
  // Any thread: every blocking call of this session fails from now on.
  void cut() { deadline_.cut(); }

  // A stream this session made, by its index; null for no such stream.
  AVStream* stream(int index) const;
  bool wants_global_header() const;
  bool header_written() const { return header_written_; }
  const std::string& url() const { return url_; }

 private:
  // Must outlive context_, whose I/O holds its callback.
  io_deadline deadline_;
  lrk::av_output_context_ptr context_;
  std::string url_;
  output_options options_;
  bool header_written_ = false;
  bool tls_unchecked_ = false;
  int socket_ = -1;  // FFmpeg's, found after connecting; never closed here
  std::string tls_refusal_;
  // The first time written at once on this connection (us).
  std::int64_t first_dts_us_ = AV_NOPTS_VALUE;
  // The muxer may hold packets to interleave them: they go out before the
  // next packet written at once.
  bool interleaving_ = false;
};
