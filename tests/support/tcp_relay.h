// A loopback TCP relay in front of a server, for tests that need to see or
// disturb a connection: it forwards both ways, remembers the start of what
// the server sent, and can stall (stop reading from its clients, like a
// server that takes no more data, with a small receive buffer so that the
// client's writes soon block), slow the clients' side to a rate (a slow
// uplink, pushing back through the same small buffer), hold everything (a
// silent blackhole), cut its connections, and refuse new ones for a while.
// A connection whose client closes is closed on the server's side too.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "loopback_listener.h"

namespace lrk::test {

class tcp_relay {
 public:
  // Forwards every connection accepted on port() to 127.0.0.1:target_port.
  explicit tcp_relay(int target_port);
  ~tcp_relay();
  tcp_relay(const tcp_relay&) = delete;
  tcp_relay& operator=(const tcp_relay&) = delete;

  int port() const { return port_; }
  // rtmp://127.0.0.1:PORT/live/NAME through the relay.
  std::string rtmp_url(const std::string& stream_name) const;
  // From now on nothing more is read from the clients; the server's side
  // keeps flowing to them.
  void stall();
  // Holds every connection in both directions (a network that stops
  // carrying anything) until resume().
  void pause();
  void resume();
  // Closes every connection it carries, on both sides (a network that drops
  // them); later connections are relayed as before.
  void cut();
  // While refusing, a new connection is closed as soon as it is accepted
  // (a server that is down), and none is made to the server.
  void refuse(bool refusing);
  // From now on the clients' data reaches the server at no more than
  // bytes_per_second, shared by every connection (one uplink), counted from
  // this call with no burst ahead; the client's writes soon block, as on a
  // slow uplink. The server's side keeps flowing at full speed.
  void limit_upstream(int bytes_per_second);
  // Back to full speed.
  void unlimit();
  // Connections accepted so far, relayed or refused.
  int accepted() const { return accepted_; }
  // Waits until `text` occurs in the first 64 KiB the server sent on any
  // connection; false on time-out.
  bool wait_for_server_text(const std::string& text, std::chrono::milliseconds timeout);

 private:
  void run();

  int target_port_;
  int listen_fd_ = -1;
  int port_ = 0;
  wake_pipe wake_pipe_{"tcp_relay"};
  // Wakes the relay thread to look at the flags again.
  void wake();

  std::atomic<bool> stalled_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> refusing_{false};
  std::atomic<int> upstream_limit_{0};  // bytes a second; 0 for none
  std::atomic<int> cuts_{0};
  std::atomic<int> accepted_{0};
  std::mutex seen_lock_;
  std::string seen_;  // guarded by seen_lock_
  std::thread thread_;
};

}  // namespace lrk::test
