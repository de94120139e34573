// Brings a room's connection back after an outage, off the poll thread:
// waits as the reconnect schedule says, builds a new connection with the
// function it was given, and leaves what happened (each attempt, a ready
// connection, giving up) for the poll thread to collect, which alone tells
// the host. Stopping cuts an attempt in progress and a wait at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "publish/output_session.h"

class reconnector {
 public:
  // One attempt: a connected session with its header written, or null.
  // `session` is made by the reconnector, so that stop() can cut it.
  using attempt_fn = std::function<bool(output_session& session)>;

  struct attempt {
    int number;  // from 1 in each outage
    std::chrono::milliseconds waited;
  };
  // What happened since the last take().
  struct news {
    std::vector<attempt> attempts;
    std::unique_ptr<output_session> connected;
    bool gave_up = false;
  };

  // `limit_seconds` is read before every attempt, so a new limit applies at
  // once; it must outlive the reconnector.
  explicit reconnector(const std::atomic<int>& limit_seconds) : limit_seconds_(limit_seconds) {}
  ~reconnector() { stop(); }
  reconnector(const reconnector&) = delete;
  reconnector& operator=(const reconnector&) = delete;

  // Poll thread: starts bringing the connection back. False (nothing runs)
  // when no thread can be made.
  bool start(attempt_fn try_connect);
  // Any thread but the worker's: cuts a wait or an attempt in progress and
  // waits for the worker; what it had not handed over is dropped.
  void stop();
  // Poll thread.
  news take();

 private:
  void run(attempt_fn try_connect);
  // Waits `wait` unless stopped first; false when stopped.
  bool pause(std::chrono::milliseconds wait);

  const std::atomic<int>& limit_seconds_;
  std::thread worker_;

  std::mutex lock_;
  std::condition_variable wake_;
  // Guarded by lock_.
  bool stopping_ = false;
  output_session* in_progress_ = nullptr;  // the attempt stop() must cut
  news news_;
};
