// The tests' RTMP server: a private nginx with the RTMP module on a free
// loopback port, started by scripts/rtmp_server.sh and stopped on destruction.
#pragma once

#include <string>
#include <vector>

#include "temp_dir.h"

namespace lrk::test {

class rtmp_server {
 public:
  rtmp_server();
  // An edge: streams played from it are pulled from the origin.
  struct edge_of {
    const rtmp_server& origin;
  };
  explicit rtmp_server(edge_of edge);
  // Directives added to the application block (an on_publish hook,
  // drop_idle_publisher), each ending in ';'.
  struct with_directives {
    std::string directives;
  };
  explicit rtmp_server(with_directives extra);
  ~rtmp_server();
  rtmp_server(const rtmp_server&) = delete;
  rtmp_server& operator=(const rtmp_server&) = delete;

  int port() const { return port_; }
  // rtmp://127.0.0.1:PORT/live/NAME
  std::string url(const std::string& stream_name) const;
  // Ends the server abruptly (a server that vanishes).
  void stop();
  // Starts it again on the same port, as it was configured.
  void restart();
  // The sessions of `stream_name` that ended, as its log tells them
  // ("PUBLISH", "PLAY"), in order.
  std::vector<std::string> sessions(const std::string& stream_name) const;

 private:
  void start(const std::string& environment);

  std::string environment_;
  temp_dir dir_;
  int port_ = 0;
  bool running_ = false;
};

}  // namespace lrk::test
