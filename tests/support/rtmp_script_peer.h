// A loopback peer that speaks just enough RTMP for FFmpeg's client to open
// the stream (plain handshake, the replies to connect and createStream,
// "NetStream.Play.Start" and an empty onMetaData: the client waits for media
// or metadata before it counts as open) and then misbehaves as the test
// chooses, so that a player reaches "connected" over an rtmp:// address and
// fails in its probe.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace lrk::test {

class rtmp_script_peer {
 public:
  enum class then {
    // Ends the stream before any media ("NetStream.Play.Stop") and closes.
    end_stream,
    // Holds the connection open without sending another byte.
    stay_silent,
  };

  // Serves the first connection, for at most 30 s or until destroyed.
  explicit rtmp_script_peer(then after_start);
  ~rtmp_script_peer();
  rtmp_script_peer(const rtmp_script_peer&) = delete;
  rtmp_script_peer& operator=(const rtmp_script_peer&) = delete;

  // rtmp://127.0.0.1:PORT/live/room
  std::string url() const;

 private:
  void serve();
  bool read_exactly(int fd, char* data, std::size_t size);
  bool send_all(int fd, const std::string& data);

  const then after_start_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace lrk::test
