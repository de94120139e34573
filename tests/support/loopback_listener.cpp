/*
 * Opens the loopback socket and the wake-up pipe that the fixtures' small servers poll. The
 * address is bound with port 0 (the zeroed sockaddr_in), so the system picks a free port, and
 * getsockname reads that port back.
 */
#include "loopback_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace lrk::test {

loopback_listener listen_on_loopback(const char* who, int backlog, int receive_buffer) {
  loopback_listener listener;
  listener.fd = socket(AF_INET, SOCK_STREAM, 0);
  // The size is set before listen() so that accepted sockets inherit it.
  if (listener.fd >= 0 && receive_buffer > 0)
    setsockopt(listener.fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener.fd < 0 || bind(listener.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener.fd, backlog) != 0 ||
      getsockname(listener.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // Whatever step fails, the socket is closed before the throw, so no descriptor is left open.
    if (listener.fd >= 0) close(listener.fd);
    throw std::runtime_error(std::string(who) + ": cannot listen on loopback");
  }
  listener.port = ntohs(addr.sin_port);
  return listener;
}

wake_pipe::wake_pipe(const char* who) {
  if (pipe(fds_) != 0) throw std::runtime_error(std::string(who) + ": no pipe");
}

wake_pipe::~wake_pipe() {
  close(fds_[0]);
  close(fds_[1]);
}

void wake_pipe::send(char command) const {
  if (write(fds_[1], &command, 1) < 0) {
    // A full pipe already holds a wake-up for the thread.
  }
}

}  // namespace lrk::test
