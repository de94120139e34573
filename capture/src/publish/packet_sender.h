// Writes the send queue to the room's connection on a thread of its own, so
// that the poll thread never waits on a slow link: the host keeps getting
// every raw frame at its rate while the link takes what it can. Counts what
// the connection took, measures how fast it takes it while packets wait,
// and says when a write failed (an outage: nothing moved for the write's
// deadline).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "publish/output_session.h"
#include "publish/send_queue.h"

class packet_sender {
 public:
  using clock = std::chrono::steady_clock;

  explicit packet_sender(send_queue& queue) : queue_(queue) {}
  ~packet_sender() { stop(); }
  packet_sender(const packet_sender&) = delete;
  packet_sender& operator=(const packet_sender&) = delete;

  // Writes the queue to `session` (which must outlive the sending) from now
  // on: starts the thread, or hands it the new connection after a failure.
  // A connection's pictures start with a key frame it wrote: pictures before
  // one are let go (a key frame older than the connection's first packet is
  // not written, and the pictures after it would refer to it). False when no
  // thread can be had.
  bool send_to(output_session* session);
  // Waits until the queue is written or `deadline` passes, then stops the
  // thread; a write in progress at the deadline is cut with the session.
  void finish(clock::time_point deadline);
  // Stops at once: a write in progress is cut.
  void stop();
  // Cuts a write in progress and writes nothing more until send_to() gives
  // a new connection; returns once no write is in progress.
  void halt();

  // A write failed: the kind of the packet it refused (true: video). The
  // sender writes nothing more until send_to() gives it a new connection.
  bool failed() const { return failed_.load(); }
  bool failed_on_video() const { return failed_video_.load(); }

  // What the connection took.
  struct counters {
    std::int64_t video_bytes = 0, audio_bytes = 0, video_packets = 0;
  };
  counters taken() const;
  void set_taken(const counters& c);
  std::int64_t bytes_sent() const { return bytes_sent_.load(); }

  // The link's throughput in bit/s, measured over the last 1 to 2 s during
  // which packets waited for it (what the link takes, not what the room
  // makes); 0 before the first such window.
  std::int64_t throughput() const { return throughput_.load(); }

 private:
  void run();
  // One packet; false when the connection refused it.
  bool write(queued_packet& p);
  void measure(std::int64_t bytes, clock::duration busy);

  send_queue& queue_;
  std::thread thread_;
  // Replaced only while the sender writes nothing (before it starts, or
  // after a failure), so the sender's writes never race a replacement.
  std::atomic<output_session*> session_{nullptr};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> writing_{false};
  // Sender's thread (set by send_to while it writes nothing).
  bool key_written_ = false;
  std::atomic<bool> failed_{false};
  std::atomic<bool> failed_video_{false};

  std::atomic<std::int64_t> video_bytes_{0}, audio_bytes_{0}, video_packets_{0};
  std::atomic<std::int64_t> bytes_sent_{0};
  std::atomic<std::int64_t> throughput_{0};
  // Sender's thread only: the window being measured.
  std::int64_t window_bytes_ = 0;
  clock::duration window_busy_{0};
};
