// vidlark: plays one live RTMP (FLV) stream for a host application.
//
// The host creates a player with create_vidlark(), registers its callback,
// calls play() with an rtmp:// address, receives pictures and sound through
// the callback, ends the playback with stop(), and finally calls
// free_vidlark(). A stopped player can play again.
//
// Threads: play() and stop() run on the host's thread. Each playback runs a
// poll thread (reads, decodes, announces formats, reports status) and a play
// thread (delivers pictures and sound). Every operation returns an int code;
// nothing throws across this interface.
#pragma once

#include <cstdint>
#include <string>

#if defined(_WIN32)
#define VIDLARK_API __declspec(dllexport)
#else
#define VIDLARK_API __attribute__((visibility("default")))
#endif

// Counters of one playback. With `write` false, access_stats() fills the
// three counters; with `write` true, the player takes them as its new values.
struct player_stats {
  std::uint64_t video_bytes;   // bytes of packets read for the video stream
  std::uint64_t audio_bytes;   // bytes of packets read for the audio stream
  std::uint64_t video_frames;  // pictures decoded, including those dropped by a full cache
  bool write;
};

// The results of i_live_player::play(). The interface returns them as plain
// ints; the values never change.
enum vidlark_play_result : int {
  // Connected and probed; the poll and play threads run.
  vidlark_play_ok = 0,
  // Refused because the previous playback was not stopped or the address
  // is not an RTMP one, or the connection failed or timed out (about 5 s
  // without an answer).
  vidlark_play_connect_failed = -1,
  // Connected, but the stream information cannot be read.
  vidlark_play_no_stream_info = -2,
  // Connected and probed, but the address holds no streams.
  vidlark_play_no_streams = -3,
  // Connected and probed, but the system gave no thread to play with; the
  // connection is closed again.
  vidlark_play_no_thread = -4
};

// The codes of i_live_player_callback::on_status(). castbay's codes have
// other values, so one host object may implement both callbacks.
enum vidlark_status : int {
  // A read failed: the connection was lost, the stream ended, a read timed
  // out, or stop() aborted the read.
  vidlark_status_read_failed = 2
};

// Implemented by the host. The slot order is part of the binary contract.
//
// Every call must return quickly and must not throw. From inside a callback
// never call stop(), free_vidlark() or access_stats(): the frame callbacks run
// on the play thread while it holds the player's cache lock, and stop() waits
// for that thread.
class VIDLARK_API i_live_player_callback {
 public:
  // Poll thread (play thread when the size changes in mid-stream), before the
  // first picture of that size is delivered. bits_per_pixel is always 24.
  virtual void on_video_format(int width, int height, int bits_per_pixel) = 0;
  // Poll thread, before the first sound is delivered. bits_per_sample is always 16.
  virtual void on_audio_format(int channels, int sample_rate, int bits_per_sample) = 0;
  // Play thread, cache lock held. Packed BGR24, rows of width * 3 bytes,
  // bottom row first; size = width * height * 3. Valid only during the call.
  // Pictures follow the delivered sound. A room's sound may stop while its
  // pictures go on (a muted microphone, a sound track that ends): once a
  // second of pictures (half a second with a latency target) came with no
  // sound, they follow their own timestamps from where they stood, and once
  // the sound has come back for half that long they rejoin it at up to one
  // picture interval a pass, never jumping. Each switch is logged
  // ("pictures on their own clock: ...", "pictures follow the sound again, ...").
  virtual void on_video_frame(unsigned char* data, int size) = 0;
  // Play thread, cache lock held. Signed 16-bit samples interleaved over the
  // channels; size = samples * channels * 2. Valid only during the call.
  // Call i_live_player::audio_buffer_done() once the buffer has been played:
  // at most 10 buffers are outstanding. The result is ignored.
  virtual int on_audio_frame(unsigned char* data, int size) = 0;
  // Any thread. level is always 0; `format` is a printf format followed by
  // zero or one int argument.
  virtual void on_log(int level, std::string format, ...) = 0;
  // Poll thread. A vidlark_status code: vidlark_status_read_failed.
  virtual void on_status(int code) = 0;
  // The thread calling stop(), at the end of every stop() of a playback.
  virtual void clean() = 0;
  virtual ~i_live_player_callback() = default;
};

// The player. All operations are called from host threads, never from
// inside a callback.
class VIDLARK_API i_live_player {
 public:
  // Registers the callback; the player owns it from free_vidlark()'s point of
  // view. An earlier callback is not destroyed and receives nothing more.
  // Without a callback the player plays silently.
  virtual void set_callback(i_live_player_callback* callback) = 0;
  // Connects, probes and starts the two worker threads. url null keeps the
  // previous address. Only rtmp://, rtmps://, rtmpt:// and rtmpts://
  // addresses are opened (the scheme in any case); any other address fails
  // with vidlark_play_connect_failed before anything is opened, so an
  // address from elsewhere cannot make the player read files or reach other
  // services. Returns a vidlark_play_result. After any play(),
  // stop() must come before the next play().
  virtual int play(const char* url) = 0;
  // Ends the playback: waits up to 3000 ms for each worker thread, releases
  // the cache, decoders and connection, then calls clean(). Returns 0.
  virtual int stop() = 0;
  // 1 once the playback ended by itself (failed open, read failure or read
  // time-out), until the next play(); else 0.
  //
  // A room's stream ends when its publisher or its server goes away, and
  // most come back within seconds. To come back with it, poll is_ended() on
  // a host thread (never from inside a callback); once it is 1, call stop(),
  // then play() the same address again after 500 ms, and again every 500 ms
  // while play() fails or the stream ends before its first picture (each
  // failed play() followed by stop()). After 10 s, wait half as long again
  // each time (at most 8 s, with a little jitter), and give up after a few
  // minutes. The outage is over when pictures arrive again.
  // examples/common/replay_loop.{h,cpp} is this loop, ready to copy.
  virtual int is_ended() = 0;
  // Acknowledges one played sound buffer; returns the buffers still outstanding.
  virtual int audio_buffer_done(std::uint32_t unused) = 0;
  // Reads or writes the counters (see player_stats).
  virtual void access_stats(player_stats* stats) = 0;
  // While muted no sound is delivered, the sound cache is trimmed to 50
  // frames and pictures follow their own timestamps. Returns the value stored.
  virtual bool set_audio_muted(bool muted) = 0;
  virtual ~i_live_player();

  // Operations added after the destructor, so that a host built against the
  // earlier declarations keeps its slot order (and never calls them).

  // Live-edge mode: keeps what is delivered within about `milliseconds` of
  // the newest data read. 0 (the default) plays as above: delivery starts
  // once a packet one second into the stream was read and never runs faster
  // than the stream. 100 to 10000 turns the mode on: the next play() probes
  // only for the streams that show up and delivers from the first decoded
  // picture and sound; at once, also during a playback, sound that falls
  // behind by more than the target plus H = max(100, target / 5) ms plays up
  // to 1.25 times faster with its pitch kept (pictures follow it) until it
  // is back within H of the newest data, a lag beyond the target plus 2000
  // ms jumps to the target's distance (and catches up from there), and a
  // stream whose timestamps go back or leap ahead by more than that starts
  // a new time line. Each catch-up start and end and each jump is logged
  // with the lag in ms. Returns 0; -1 for any other value, which changes
  // nothing.
  virtual int set_latency_target(int milliseconds) = 0;
  // How rtmps:// and rtmpts:// servers are checked, from the next play().
  // By default the server's certificate chain is checked against the
  // system's trust store and its name against the address's host; a server
  // that fails makes play() return vidlark_play_connect_failed, with a
  // level-0 log line naming the reason (not trusted, name mismatch,
  // expired, ...). `ca_file`: a PEM bundle of certificates trusted instead
  // of the system's store (a private server's CA); null: the system's.
  // `verify` 0 turns checking off, and every TLS connection then logs that
  // its server was not checked; 1 turns it on. Returns 0; -1 when the file
  // cannot be read or holds no PEM certificate, or `verify` is neither 0
  // nor 1, which changes nothing.
  virtual int set_tls_trust(const char* ca_file, int verify) = 0;
};

// Returns a new player, or null if it cannot be allocated.
VIDLARK_API i_live_player* create_vidlark();
// Stops the player and destroys its registered callback object. The player
// itself is destroyed through its virtual destructor (delete) afterwards.
VIDLARK_API void free_vidlark(i_live_player* player);
