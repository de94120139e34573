// A thread whose join has a deadline. A thread that outlives it is detached:
// Linux has no safe way to end it, so whatever it uses must be kept alive by
// the thread itself (shared ownership), never borrowed from its owner.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/thread_launch.h"

class worker_thread {
 public:
  // A thread running `body`, or null when `launch` gives none.
  static std::unique_ptr<worker_thread> start(const lrk::thread_launcher& launch,
                                              std::function<void()> body);
  ~worker_thread();  // detaches a thread still running
  worker_thread(const worker_thread&) = delete;
  worker_thread& operator=(const worker_thread&) = delete;

  // Joins within `timeout`; false when the thread is still running, in
  // which case it has been detached.
  bool join_for(std::chrono::milliseconds timeout);

 private:
  struct completion {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
  };
  worker_thread() = default;

  std::shared_ptr<completion> completion_ = std::make_shared<completion>();
  std::thread thread_;
};
