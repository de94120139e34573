#include "http_gate.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "loopback_listener.h"

namespace lrk::test {

http_gate::http_gate(int allowed) : allowed_(allowed) {
  const loopback_listener listener = listen_on_loopback("http_gate", 8);
  listen_fd_ = listener.fd;
  port_ = listener.port;
  thread_ = std::thread([this] { run(); });
}

http_gate::~http_gate() {
  wake_.send(wake_pipe::stop);
  if (thread_.joinable()) thread_.join();
  close(listen_fd_);
}

std::string http_gate::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/publish";
}

void http_gate::run() {
  for (;;) {
    pollfd fds[2] = {{wake_.read_end(), POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    if (poll(fds, 2, 1000) < 0) continue;
    if (fds[0].revents) break;
    if (!(fds[1].revents & POLLIN)) continue;
    const int client = accept(listen_fd_, nullptr, nullptr);
    if (client < 0) continue;
    // nginx sends a short form POST; the whole request is read before the
    // answer, however it is split, up to the end of its headers and body.
    std::string request;
    char buffer[4096];
    pollfd in{client, POLLIN, 0};
    while (request.find("\r\n\r\n") == std::string::npos && poll(&in, 1, 2000) > 0) {
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const bool allow = ++requests_ <= allowed_;
    const std::string answer = allow
        ? "HTTP/1.0 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
        : "HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    if (send(client, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
      // nginx counts a dropped answer as a refusal, which is fine here.
    }
    close(client);
  }
}

}  // namespace lrk::test
