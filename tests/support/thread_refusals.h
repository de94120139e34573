// A thread launcher for the libraries' "no thread to be had" paths: it makes
// real threads except for the calls it refuses, which throw as std::thread
// does when the system has none left.
#pragma once

#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

namespace lrk::test {

class thread_refusals {
 public:
  // Refuses `count` calls from call number `first` on (counting from 1).
  explicit thread_refusals(int first, int count = INT_MAX)
      : first_(first), count_(count), calls_(std::make_shared<std::atomic<int>>(0)) {}

  std::thread operator()(std::function<void()> body) const {
    const int call = ++*calls_;
    if (call >= first_ && call - first_ < count_)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  }
  // Calls so far, refused or not; shared by the copies a library keeps.
  int calls() const { return calls_->load(); }

 private:
  int first_, count_;
  std::shared_ptr<std::atomic<int>> calls_;
};

}  // namespace lrk::test
