// Brings a room's connection back after an outage, off the poll thread:
// waits as the reconnect schedule says, builds a new connection with the
// function it was given, and leaves what happened (each attempt, a ready
// connection, giving up) for the poll thread to collect, which alone tells
// the host. Stopping cuts an attempt in progress and a wait at once.
// A connection it brought back that is lost again soon (a server that takes
// the stream's header and drops it at the first media) does not begin a
// new outage: the same one goes on, with its clock, attempt numbers and
// backoff, so that its limit still ends it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "publish/output_session.h"

class reconnector {
 public:
  // One attempt: true with `session` connected and its header written.
  // `session` is made by the reconnector, so that stop() can cut it. What
  // the host should hear of the attempt beyond its number (why the server
  // was refused) goes into `remark`.
  using attempt_fn = std::function<bool(output_session& session, std::string& remark)>;

  // A connection lost again within this long of its return continues the
  // outage that brought it back.
  static constexpr std::chrono::seconds relapse_window{3};

  struct attempt {
    int number;  // from 1 in each outage
    std::chrono::milliseconds waited;
  };
  struct remark {
    int number;  // the attempt's
    std::string text;
  };
  // What happened since the last take().
  struct news {
    std::vector<attempt> attempts;
    std::vector<remark> remarks;
    std::unique_ptr<output_session> connected;
    bool gave_up = false;
  };

  // `limit_seconds` is read before every attempt, so a new limit applies at
  // once; it must outlive the reconnector.
  explicit reconnector(const std::atomic<int>& limit_seconds) : limit_seconds_(limit_seconds) {}
  ~reconnector() { stop(); }
  reconnector(const reconnector&) = delete;
  reconnector& operator=(const reconnector&) = delete;

  // Poll thread: starts bringing the connection back, going on with the
  // last outage when its connection came back less than relapse_window
  // ago. False (nothing runs) when no thread can be made.
  bool start(attempt_fn try_connect);
  // Any thread but the worker's: cuts a wait or an attempt in progress and
  // waits for the worker; what it had not handed over is dropped, and the
  // next start() begins a new outage.
  void stop();
  // Poll thread.
  news take();

 private:
  using clock = std::chrono::steady_clock;

  // One outage, across the returns that were lost again soon.
  struct outage {
    clock::time_point began;
    int attempts = 0;
    std::chrono::milliseconds previous_wait{0};
    bool returned = false;  // a connection was handed over, at returned_at
    clock::time_point returned_at;
  };

  void run(attempt_fn try_connect);
  // Cuts and joins the worker and drops its news; the outage stays.
  void halt();
  // Waits `wait` unless stopped first; false when stopped.
  bool pause(std::chrono::milliseconds wait);

  const std::atomic<int>& limit_seconds_;
  std::thread worker_;
  // The worker's while it runs; start() and stop() touch it only with no
  // worker running.
  outage outage_;

  std::mutex lock_;
  std::condition_variable wake_;
  // Guarded by lock_.
  bool stopping_ = false;
  output_session* in_progress_ = nullptr;  // the attempt stop() must cut
  news news_;
};
