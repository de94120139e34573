// A loopback HTTP server that answers every request with a status code of
// the test's choosing: nginx's on_publish hook, which lets a publisher in
// on 2xx and refuses it otherwise.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "loopback_listener.h"

namespace lrk::test {

class http_gate {
 public:
  // Answers the first `allowed` requests with 200 and the rest with 403.
  explicit http_gate(int allowed);
  ~http_gate();
  http_gate(const http_gate&) = delete;
  http_gate& operator=(const http_gate&) = delete;

  // http://127.0.0.1:PORT/publish
  std::string url() const;
  int requests() const { return requests_; }

 private:
  void run();

  const int allowed_;
  int listen_fd_ = -1;
  int port_ = 0;
  wake_pipe wake_{"http_gate"};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace lrk::test
