// Stands in for the capture manager's poll thread in publisher tests.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "publish_feed.h"
#include "publish/rtmp_publisher.h"

namespace capture_test {

// Stands in for the capture poll thread: a frame (with its sound) every
// 33 ms, and a poll pass after each. A `time_of` hook may move the
// pictures' capture times (see media_feeder).
class poll_stand_in {
 public:
  using time_hook = std::function<std::int64_t(int frame, std::int64_t planned)>;
  poll_stand_in(rtmp_publisher& publisher, const media_plan& plan, time_hook time_of = {})
      : publisher_(publisher), feeder_(publisher, plan) {
    if (time_of) feeder_.set_time_of(std::move(time_of));
    thread_ = std::thread([this] { run(); });
  }
  ~poll_stand_in() { stop(); }

  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  int frames() const { return frames_; }

 private:
  void run() {
    while (running_) {
      feeder_.feed(1);
      publisher_.poll_pass();
      ++frames_;
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
  }

  rtmp_publisher& publisher_;
  media_feeder feeder_;
  std::atomic<bool> running_{true};
  std::atomic<int> frames_{0};
  std::thread thread_;
};

}  // namespace capture_test
