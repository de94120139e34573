// castbay: captures a camera and a microphone, encodes H.264 video and AAC
// audio, and publishes them as one FLV stream to an rtmp:// address, while
// handing every captured frame back to the host for local display.
//
// The host creates a manager with create_cap_manager(), registers its
// callback, chooses the devices, sets the video and audio parameters, then
// either hosts a room (capture and publish) or runs a preview (capture only),
// ends it with unhost_room(), and finally calls free_cap_manager() and
// deletes the manager.
//
// Threads: every operation of i_live_av_capture is called from the host's
// own thread (one thread per manager). While a room or a preview runs, a poll
// thread of the manager encodes, publishes and delivers the captured data.
// Every operation returns an int code or nothing; nothing throws across this
// interface.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#define CASTBAY_API __declspec(dllexport)
#else
#define CASTBAY_API __attribute__((visibility("default")))
#endif

// Publishing counters. With `write` false, access_stats() fills the three
// counters; with `write` true, the library takes them as its new values
// (all 0 resets them).
struct capture_stats {
  std::uint64_t video_bytes;   // bytes of video packets written since the room opened
  std::uint64_t audio_bytes;   // bytes of audio packets written since the room opened
  std::uint64_t video_frames;  // video packets written; only a write resets it
  bool write;
};

// How the room's link is doing (read_link_stats). The host sets `size` to
// sizeof(castbay_link_stats) as it was compiled; the library fills only the
// members that fit in it, so that later members can be added.
struct castbay_link_stats {
  int size;
  // The send queue's span: stream time encoded and not yet taken by the
  // link (ms).
  int queue_ms;
  // The video encoder's bit rate now, and the host's own (set_video_quality
  // and the picture size), in bit/s.
  int bit_rate;
  int host_bit_rate;
  // What the link took per second while packets waited for it (bit/s); 0
  // before the first measure.
  int throughput;
  // Pictures dropped because the link could not take them.
  long long dropped_pictures;
  // Bytes handed to the connection since the room opened.
  long long bytes_sent;
  // The queue's span over the span at which pictures are dropped, 0 to 1.
  float congestion;
};

// One capture device: first its friendly name, second its device path (the
// name to pass to set_device_names). Each string ends in two NUL characters,
// counted in its length.
using capture_device_list = std::vector<std::pair<std::wstring, std::wstring>>;

// The built-in devices, listed after the machine's own cameras and
// microphones on every machine, so that a room can be hosted with no
// hardware: a test-pattern camera (SMPTE colour bars in the top half, a
// moving mark below; YUY2 and RGB24 at 320x240, 640x480 and 1280x720, at any
// frame rate) and a test-tone microphone (a steady 1 kHz sine; 16 or 8-bit
// PCM, 1 or 2 channels, 44100 or 48000 Hz). First the friendly name, then
// the device path to pass to set_device_names.
inline constexpr const wchar_t* castbay_test_camera_name = L"Castbay Test Pattern Camera";
inline constexpr const wchar_t* castbay_test_camera_path = L"castbay:test-pattern-camera";
// A built-in camera that offers only MJPG, as most webcams give HD: the
// test-pattern camera's pictures encoded as JPEG at 640x480, 1280x720 and
// 1920x1080, up to 30 frames per second, listed after the test-pattern
// camera and delivered decoded, as YUY2.
inline constexpr const wchar_t* castbay_test_mjpg_camera_name = L"Castbay Test MJPG Camera";
inline constexpr const wchar_t* castbay_test_mjpg_camera_path = L"castbay:test-mjpg-camera";
inline constexpr const wchar_t* castbay_test_microphone_name = L"Castbay Test Tone Microphone";
inline constexpr const wchar_t* castbay_test_microphone_path = L"castbay:test-tone-microphone";

// The results of i_live_av_capture::host_room(). The interface returns them
// as plain ints; the values never change.
enum castbay_room_result : int {
  // Capturing and publishing (also: the room was already running).
  castbay_room_ok = 0,
  // The camera was opened but did not start capturing.
  castbay_room_video_start_failed = -1,
  // The microphone was opened but did not start capturing.
  castbay_room_audio_start_failed = -2,
  // The camera could not be opened (for example, no device has that path).
  castbay_room_video_open_failed = -3,
  // The microphone could not be opened (for example, no device has that path).
  castbay_room_audio_open_failed = -4,
  // The room could not be published: no container for the address, the
  // server unreachable or refusing, the stream header not written, or a
  // requested kind without a format to encode (a camera offering neither
  // YUY2 nor RGB24 at any size, a microphone whose format is unknown or not
  // 8 or 16-bit PCM; a level-0 log line says which).
  castbay_room_publisher_open_failed = -6,
  // Neither video nor audio was requested (set_video_param, set_audio_param).
  castbay_room_nothing_enabled = -10,
  // The system gave the room no thread (its limit of threads reached); the
  // devices started are stopped again.
  castbay_room_no_thread = -11,
  // The server's TLS certificate failed the check (see set_tls_trust); a
  // level-0 log line says why. Nothing was sent to it.
  castbay_room_server_unverified = -12
};

// The codes of i_live_av_capture_callback::on_status(). vidlark's codes
// have other values, so one host object may implement both callbacks.
enum castbay_status : int {
  // The server or the muxer refused a video packet.
  castbay_status_video_refused = 0,
  // The server or the muxer refused an audio packet.
  castbay_status_audio_refused = 1,
  // (2 is vidlark's read failure, so one host object may serve both.)
  // After a refusal: the publisher is reaching the server again.
  castbay_status_reconnecting = 3,
  // Publishing resumed on a new connection.
  castbay_status_reconnected = 4,
  // No connection within the reconnect limit; the room goes on unpublished.
  castbay_status_gave_up = 5,
  // The link takes less than the room makes: a congestion episode began
  // (the first picture dropped or the first step down of the bit rate).
  castbay_status_congested = 6,
  // The episode ended: the queue is short again and the host's bit rate
  // back. At most one of each per episode.
  castbay_status_congestion_ended = 7
};

// Implemented by the host. The slot order is part of the binary contract.
//
// Every call must return quickly and must not throw. From inside a callback
// never call an operation of i_live_av_capture nor free_cap_manager(): the
// poll-thread callbacks run while the manager's poll thread, which those
// operations stop and wait for, is inside them.
class CASTBAY_API i_live_av_capture_callback {
 public:
  // Host's thread, when the video device has chosen its output format.
  virtual void on_video_format(int width, int height, int bits_per_pixel) = 0;
  // Host's thread, when the audio device has chosen its output format, and
  // again when a room passes the format to the publisher: twice for each
  // room hosted, once for a preview. A microphone without the requested
  // format runs in its current one, which is announced only when passed to
  // the publisher. A video-only room still passes the format of the last
  // negotiation on, so it announces that format once although it publishes
  // no sound.
  virtual void on_audio_format(int channels, int sample_rate, int bits_per_sample) = 0;
  // Poll thread, once per captured frame, in the device's own format (YUY2
  // top row first, or RGB24 as B, G, R bytes bottom row first), whether or
  // not publishing succeeded. Valid only during the call.
  virtual void on_video_frame(unsigned char* data, int size) = 0;
  // Poll thread, once per captured buffer of interleaved PCM. Valid only
  // during the call.
  virtual void on_audio_frame(unsigned char* data, int size) = 0;
  // `format` is a printf format followed by its arguments. Level 0: state
  // messages, on the host's thread during the operation that causes them;
  // the messages of opening the publisher ("output context alloc success
  // for rtmp publisher url:%s" and the ones after it, up to "stream head
  // writed!") and "video encoder re-open failed!" carry the address as one
  // extra argument whether or not the format has a place for it, the others
  // carry only their own arguments. A
  // device that fails while running ("video capture device failed: %s",
  // "audio capture device failed: %s") is reported on the poll thread.
  // Level 3: one line per packet written, with the packet's pts as a long
  // long (poll thread; the host's thread for the packets finished while the
  // room closes).
  virtual void on_log(int level, std::string format, ...) = 0;
  // Poll thread. An outage of the room's connection (castbay_status): the
  // server or the muxer refused a packet (castbay_status_video_refused or
  // castbay_status_audio_refused), reported once; then, for a server address
  // while reconnecting is on (set_reconnect), castbay_status_reconnecting,
  // and later castbay_status_reconnected (publishing resumed, starting with
  // a key frame) or castbay_status_gave_up (the room goes on unpublished
  // until unhost_room). What is encoded while offline is dropped; captured
  // frames reach the host throughout. Each attempt is logged at level 0 with
  // its number and wait.
  virtual void on_status(int code) = 0;
  // Never called by this library.
  virtual void clean() = 0;
  // Called by free_cap_manager(), which owns the registered object.
  virtual ~i_live_av_capture_callback() = default;
};

// The capture manager. All operations are called from the host's thread,
// never from inside a callback.
class CASTBAY_API i_live_av_capture {
 public:
  // Appends one entry per video input device (audio == 0) or audio input
  // device (any other value). 0 listed; 1 the category has no device;
  // negative: the devices cannot be enumerated.
  virtual int list_devices(int audio, capture_device_list* devices) = 0;
  // Device paths for the next room or preview; empty selects the first device.
  virtual void set_device_names(std::wstring video_device, std::wstring audio_device) = 0;
  // Video quality level: the encoder's bit rate is width x height x level / 40
  // (bits per pixel per second). The level is raised to 10 and capped at 400;
  // 32 (0.8 bits per pixel) unless set. Applied at once while a room runs.
  virtual void set_video_quality(float level) = 0;
  // Registers the callback (null: nothing is reported). An earlier object is
  // not destroyed, and once this returns it is not in use and never called
  // again (a call in progress, on the poll thread, is waited for): the host
  // may delete it then. Never call from inside a callback.
  virtual void set_callback(i_live_av_capture_callback* callback) = 0;
  // Requested capture size and rate (fps 0 means 20); enables video. Width
  // and height are held to 1-16384 and fps to 1-240: a value outside is
  // clamped to the bound it passed, with a level-0 log line naming both.
  virtual void set_video_param(int width, int height, int fps) = 0;
  // Requested sound format and the audio bit rate; enables audio. The
  // sample rate is held to 8000-192000, channels to 1-8 and the bit rate to
  // 8000-512000, clamped as set_video_param's values are; bits per sample
  // are 16 or 8 (a microphone offers no other).
  virtual void set_audio_param(int sample_rate, int bits_per_sample, int channels,
                               int bit_rate) = 0;
  // Starts capture and publishing to `url` (null keeps the previous address).
  // The address must be trusted: the host chooses it, and any address FFmpeg
  // can write to (a local file as well as rtmp://) is opened.
  // Returns a castbay_room_result. On failure everything started is stopped
  // again.
  virtual int host_room(const char* url) = 0;
  // Stops capture and publishing; waits for the poll thread.
  virtual void unhost_room() = 0;
  // Starts capture for local display only. A device without a format the
  // library takes (see castbay_room_publisher_open_failed) is not started,
  // so every frame delivered is in the announced format; like any failed
  // device, it fails the preview, which then stops again.
  virtual void preview() = 0;
  // Same as unhost_room().
  virtual void stop_preview() = 0;
  // Whether captured sound is published (it is delivered to the host either
  // way). A buffer the poll thread is publishing at the moment of the call
  // is still written. While sound is off, pictures are published as they
  // are encoded, without waiting to be interleaved with sound.
  virtual void enable_audio(bool enabled) = 0;
  // Reads or writes the publishing counters (see capture_stats).
  virtual void access_stats(capture_stats* stats) = 0;
  virtual ~i_live_av_capture();

  // Operations added later come after the destructor, so that a host built
  // against the earlier declarations keeps its slot order.

  // From the next host_room (a preview encodes nothing): the video encoder
  // holds no pictures (libx264 tuned for zero latency, no B-frames, no
  // look-ahead, slice threads; rate control and key frame interval as
  // before) and every packet leaves for the server as soon as it is made
  // (not held back for the other stream's, no output buffering,
  // TCP_NODELAY; the sound of the first 100 ms of a connection, older than
  // its first picture, is left out), and pictures and sound are stamped
  // with the moment they were captured, on one time line for the camera
  // and the microphone (by default each is stamped when it arrives, and
  // pictures 100 ms later), so that a watcher shows a picture with the
  // sound captured with it. Off by default. Returns 0.
  virtual int set_low_latency(bool enabled) = 0;
  // At once, also in mid-room: how long the publisher keeps trying to reach
  // the server again after a room's connection failed (300 s by default).
  // 0 turns reconnecting off: an outage is reported once (on_status 0 or 1)
  // and later packets are dropped quietly until unhost_room. Returns 0; a
  // negative value returns -1 and changes nothing.
  virtual int set_reconnect(int max_seconds) = 0;
  // How rtmps:// and rtmpts:// servers are checked, from the next
  // connection (host_room, or the next reconnect attempt). By default the
  // server's certificate chain is checked against the system's trust store
  // and its name against the address's host; a server that fails makes
  // host_room return castbay_room_server_unverified (a reconnect attempt is
  // refused), with a level-0 log line naming the reason (not trusted, name
  // mismatch, expired, ...). `ca_file`: a PEM bundle of certificates
  // trusted instead of the system's store (a private server's CA); null:
  // the system's. `verify` 0 turns checking off, and every TLS connection
  // then logs that its server was not checked; 1 turns it on. Returns 0;
  // -1 when the file cannot be read or holds no PEM certificate, or
  // `verify` is neither 0 nor 1, which changes nothing.
  virtual int set_tls_trust(const char* ca_file, int verify) = 0;
  // From the next host_room: whether the video bit rate follows the link
  // (1, the default) or stays the host's (0). Either way, a room whose link
  // takes less than it makes keeps its delay bounded: encoded packets wait
  // in a send queue of the publisher's own, and when the queue spans more
  // than 700 ms (250 ms in low-latency mode) the pictures that no other
  // picture refers to are dropped from it, past 200 ms more every picture
  // up to the next key frame (the GOP brings one within ten); sound is never
  // dropped. Following the link, a queue past 200 ms (100 ms) sets the
  // encoder's rate to what the link takes less the sound's rate, with
  // headroom, not below a tenth of the host's rate; once the queue has
  // stayed short for 2 s the rate climbs back by 15 % of the host's rate
  // every 2 s. The running encoder changes its rate in place. Each
  // episode is told by on_status castbay_status_congested and
  // castbay_status_congestion_ended. A link that takes nothing for the I/O
  // deadline (5 s) is an outage, not congestion. Returns 0; -1 for a value
  // other than 0 or 1, which changes nothing.
  virtual int set_adaptive_bitrate(int enabled) = 0;
  // Any thread: fills `stats` (see castbay_link_stats) with the link's
  // figures now (zeros while no room is published). Returns 0; -1 for a
  // null pointer or a `size` too small for `size` and `queue_ms`.
  virtual int read_link_stats(castbay_link_stats* stats) = 0;
};

// Returns a new capture manager.
CASTBAY_API i_live_av_capture* create_cap_manager();
// Stops the manager and destroys its registered callback object (which the
// host therefore creates with new). The manager itself is destroyed
// afterwards through its virtual destructor (delete).
CASTBAY_API void free_cap_manager(i_live_av_capture* manager);
