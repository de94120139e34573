#include "tcp_relay.h"

#include "loopback_listener.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace lrk::test {
namespace {

constexpr int small_buffer = 4096;
constexpr std::size_t seen_limit = 64 * 1024;

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

bool send_all(int fd, const char* data, ssize_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

// The upstream limit as a token bucket: bytes earned at the limit's rate
// from the moment it was set (none in hand then), held up to 50 ms worth so
// that an idle client cannot save up a burst.
class upstream_bucket {
 public:
  // What the clients may send now, in all; 0 with `timeout_ms` lowered to
  // when a read of a worthwhile size is earned. Any size while unlimited.
  std::size_t allowance(int rate, int& timeout_ms) {
    const auto now = std::chrono::steady_clock::now();
    if (rate <= 0) {
      rate_ = 0;
      return std::numeric_limits<std::size_t>::max();
    }
    if (rate_ == 0) {
      tokens_ = 0;
      earned_at_ = now;
    }
    rate_ = rate;
    const double most = std::max(rate / 20.0, 1.0);
    tokens_ = std::min(most, tokens_ + rate * std::chrono::duration<double>(now - earned_at_).count());
    earned_at_ = now;
    // Reads of a fifth of the bucket at least: a few hundred wake-ups a
    // second at most, whatever the rate.
    const double worth_reading = most / 5;
    if (tokens_ >= worth_reading) return static_cast<std::size_t>(tokens_);
    timeout_ms = std::min(timeout_ms, static_cast<int>(std::ceil((worth_reading - tokens_) * 1000 / rate)));
    return 0;
  }
  void spend(std::size_t bytes) {
    if (rate_ > 0) tokens_ -= static_cast<double>(bytes);
  }

 private:
  int rate_ = 0;
  double tokens_ = 0;
  std::chrono::steady_clock::time_point earned_at_;
};

struct connection {
  int client = -1;
  int server = -1;
};

void close_connection(connection& c) {
  if (c.client >= 0) close(c.client);
  if (c.server >= 0) close(c.server);
  c = connection{};
}

}  // namespace

tcp_relay::tcp_relay(int target_port) : target_port_(target_port) {
  // The small buffer is inherited by accepted sockets: a stalled client
  // fills it quickly.
  const loopback_listener listener = listen_on_loopback("tcp_relay", 8, small_buffer);
  listen_fd_ = listener.fd;
  port_ = listener.port;
  thread_ = std::thread([this] { run(); });
}

tcp_relay::~tcp_relay() {
  wake_pipe_.send(wake_pipe::stop);
  if (thread_.joinable()) thread_.join();
  close(listen_fd_);
}

std::string tcp_relay::rtmp_url(const std::string& stream_name) const {
  return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/" + stream_name;
}

void tcp_relay::stall() {
  stalled_ = true;
  wake();
}

void tcp_relay::pause() {
  paused_ = true;
  wake();
}

void tcp_relay::resume() {
  paused_ = false;
  wake();
}

void tcp_relay::cut() {
  ++cuts_;
  wake();
}

void tcp_relay::limit_upstream(int bytes_per_second) {
  upstream_limit_ = bytes_per_second;
  wake();
}

void tcp_relay::unlimit() {
  upstream_limit_ = 0;
  wake();
}

void tcp_relay::refuse(bool refusing) {
  refusing_ = refusing;
  wake();
}

void tcp_relay::wake() { wake_pipe_.send(0); }

bool tcp_relay::wait_for_server_text(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(seen_lock_);
      if (seen_.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void tcp_relay::run() {
  std::vector<connection> connections;
  std::vector<char> buffer(64 * 1024);
  int cuts_done = 0;
  upstream_bucket bucket;
  for (;;) {
    if (const int cuts = cuts_; cuts != cuts_done) {
      cuts_done = cuts;
      for (connection& c : connections) close_connection(c);
      connections.clear();
    }
    std::vector<pollfd> fds = {{wake_pipe_.read_end(), POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    const bool paused = paused_;
    // Out of allowance, the clients wait like stalled ones until the bucket
    // has refilled enough for a read worth making.
    int timeout_ms = 1000;
    const bool stalled = stalled_ || paused || bucket.allowance(upstream_limit_, timeout_ms) == 0;
    for (const connection& c : connections) {
      fds.push_back({c.client, static_cast<short>(stalled ? 0 : POLLIN), 0});
      fds.push_back({c.server, static_cast<short>(paused ? 0 : POLLIN), 0});
    }
    if (poll(fds.data(), fds.size(), timeout_ms) < 0) continue;
    // Asked again after the wait: a limit set meanwhile holds for what came
    // with it.
    std::size_t allowance = bucket.allowance(upstream_limit_, timeout_ms);
    if (fds[0].revents) {
      char command = 0;
      if (read(wake_pipe_.read_end(), &command, 1) != 1 || command == wake_pipe::stop) break;
    }
    // Only the connections that were polled; a new one joins below.
    const std::size_t polled = (fds.size() - 2) / 2;
    for (std::size_t i = 0; i < polled; ++i) {
      connection& c = connections[i];
      const pollfd& from_client = fds[2 + 2 * i];
      const pollfd& from_server = fds[3 + 2 * i];
      bool open = true;
      if (allowance > 0 && (from_client.revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = recv(c.client, buffer.data(), std::min(buffer.size(), allowance), 0);
        open = n > 0 && send_all(c.server, buffer.data(), n);
        if (n > 0) {
          bucket.spend(static_cast<std::size_t>(n));
          allowance -= std::min(allowance, static_cast<std::size_t>(n));
        }
      }
      if (open && (from_server.revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = recv(c.server, buffer.data(), buffer.size(), 0);
        open = n > 0 && send_all(c.client, buffer.data(), n);
        if (open) {
          std::lock_guard lock(seen_lock_);
          if (seen_.size() < seen_limit) seen_.append(buffer.data(), static_cast<size_t>(n));
        }
      }
      if (!open) close_connection(c);
    }
    std::erase_if(connections, [](const connection& c) { return c.client < 0; });
    if (fds[1].revents & POLLIN) {
      connection c;
      c.client = accept(listen_fd_, nullptr, nullptr);
      if (c.client >= 0) ++accepted_;
      if (refusing_) {
        close_connection(c);
        continue;
      }
      c.server = socket(AF_INET, SOCK_STREAM, 0);
      const sockaddr_in target = loopback(target_port_);
      if (c.client >= 0 && c.server >= 0 &&
          connect(c.server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0)
        connections.push_back(c);
      else
        close_connection(c);
    }
  }
  for (connection& c : connections) close_connection(c);
}

}  // namespace lrk::test
