// Encoded packets between the poll thread, which makes them, and the
// sender, which writes them to the connection. What the link has not taken
// waits here, where it can be seen (its span) and pictures can be dropped
// from it before it grows into the room's delay; the socket below keeps
// only a little (see unsent_limit.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "codec/av_holders.h"

struct queued_packet {
  lrk::av_packet_ptr packet;  // stamped, in its stream's time base, stream_index set
  bool video = false;
  bool key = false;         // a key frame: the pictures after it need none before it
  bool disposable = false;  // a picture no other picture refers to
  bool alone = false;       // written without waiting for the other stream's
  std::int64_t time_ms = 0; // its dts in milliseconds
};

class send_queue {
 public:
  // More than this many bytes waiting means that the link does not carry
  // even the sound: the queue refuses more (an outage).
  explicit send_queue(std::size_t max_bytes) : max_bytes_(max_bytes) {}
  send_queue(const send_queue&) = delete;
  send_queue& operator=(const send_queue&) = delete;

  enum class pushed { queued, dropped_awaiting_key, full };
  // Poll thread. A picture pushed while the queue awaits a key frame is
  // dropped unless it is one.
  pushed push(queued_packet packet);
  // Sender: the oldest packet, waiting up to `wait`; nothing when none came
  // or the queue was closed.
  std::optional<queued_packet> pop(std::chrono::milliseconds wait);
  // Any thread: wakes a waiting pop() for good, until reopen().
  void close();
  void reopen();

  // The stream time queued: for each stream its newest queued time less
  // its oldest, the larger of the two (a stream's own times, since the
  // encoder hands pictures out later than the sound captured with them).
  std::int64_t span_ms() const;
  std::size_t bytes() const;
  bool empty() const;

  // Drops the queued pictures that no other picture refers to; how many.
  int drop_disposable();
  // Drops every queued picture up to the first queued key frame (all of
  // them when none is queued, and then the pictures pushed until one
  // comes); how many were dropped now.
  int drop_until_key();
  // Everything (an outage); the wait for a key frame ends with it.
  void clear();

 private:
  template <class Drop>
  int drop_pictures(Drop drop);

  const std::size_t max_bytes_;
  mutable std::mutex lock_;
  std::condition_variable arrived_;
  // Guarded by lock_.
  std::deque<queued_packet> packets_;
  std::size_t bytes_ = 0;
  bool awaiting_key_ = false;
  bool closed_ = false;
};
