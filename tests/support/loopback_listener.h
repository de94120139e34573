// A listening TCP socket on a free loopback port, and the pipe that wakes a
// server's thread out of poll(): the one way the fixtures' small servers
// (the relay, the HTTP gate, silent and scripted servers) open theirs.
#pragma once

namespace lrk::test {

struct loopback_listener {
  int fd = -1;
  int port = 0;
};

// Listens on 127.0.0.1 at a port the system chooses. receive_buffer > 0
// sets the size that accepted sockets inherit. Throws std::runtime_error
// naming `who` when the socket cannot be made.
loopback_listener listen_on_loopback(const char* who, int backlog, int receive_buffer = 0);

// A pipe a server's thread polls beside its sockets. Declare it before the
// thread: the thread is joined before the pipe closes.
class wake_pipe {
 public:
  // The byte that tells the thread to end.
  static constexpr char stop = 1;

  explicit wake_pipe(const char* who);
  ~wake_pipe();
  wake_pipe(const wake_pipe&) = delete;
  wake_pipe& operator=(const wake_pipe&) = delete;

  int read_end() const { return fds_[0]; }
  // Any thread: one byte for the polling thread to read.
  void send(char command) const;

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace lrk::test
