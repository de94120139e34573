// A listening TCP socket on a free loopback port: the one way the fixtures'
// small servers (the relay, the HTTP gate, silent and scripted servers)
// open theirs.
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

}  // namespace lrk::test
