// The test relay's slow uplink: what a client sends arrives whole and in
// order, no faster than the limit, with the client's writes held back; the
// server's side is not slowed; unlimited, the rest goes at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "loopback_listener.h"
#include "tcp_relay.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

std::string pattern(std::size_t size, int seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251 + seed) % 256);
  return s;
}

struct socket_fd {
  int fd = -1;
  socket_fd() = default;
  explicit socket_fd(int f) : fd(f) {}
  ~socket_fd() {
    if (fd >= 0) close(fd);
  }
  socket_fd(const socket_fd&) = delete;
  socket_fd& operator=(const socket_fd&) = delete;
};

int connect_to(int port, int send_buffer) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // A fixed send buffer: loopback would otherwise grow it past the payload.
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const std::string& data) {
  for (std::size_t sent = 0; sent < data.size();) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads `size` bytes, or what came before the peer closed or the limit
// passed (a limit that only ends a test that would otherwise hang).
std::string receive(int fd, std::size_t size, std::chrono::milliseconds limit) {
  const auto end = clock_type::now() + limit;
  std::string got;
  char buffer[16384];
  while (got.size() < size && clock_type::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = recv(fd, buffer, std::min(sizeof buffer, size - got.size()), 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// A client connected through the relay to a server of the test's own.
struct relayed_pair {
  lrk::test::loopback_listener listener = lrk::test::listen_on_loopback("relay test server", 1);
  socket_fd listening{listener.fd};
  lrk::test::tcp_relay relay{listener.port};
  socket_fd client{connect_to(relay.port(), 16 * 1024)};
  socket_fd server{accept(listener.fd, nullptr, nullptr)};
};

TEST(tcp_relay_limit, upstream_arrives_whole_no_faster_than_the_limit_and_downstream_is_not_slowed) {
  constexpr int rate = 150'000;
  const std::string up = pattern(150'000, 1);
  const std::string down = pattern(1 << 20, 2);
  relayed_pair pair;
  ASSERT_GE(pair.client.fd, 0);
  ASSERT_GE(pair.server.fd, 0);

  std::atomic<bool> down_done{false};
  std::string down_got;
  std::thread client_reader([&] {
    down_got = receive(pair.client.fd, down.size(), 30s);
    down_done = true;
  });
  const auto start = clock_type::now();
  pair.relay.limit_upstream(rate);
  std::string up_got;
  bool down_before_up = false;
  clock_type::time_point up_end;
  std::thread server([&] {
    send_all(pair.server.fd, down);
    up_got = receive(pair.server.fd, up.size(), 30s);
    up_end = clock_type::now();
    down_before_up = down_done;
  });

  // The slow link pushes back: the client's writes soon wait.
  fcntl(pair.client.fd, F_SETFL, fcntl(pair.client.fd, F_GETFL) | O_NONBLOCK);
  std::size_t sent = 0, taken_before_waiting = 0;
  bool waited = false;
  while (sent < up.size()) {
    const ssize_t n = send(pair.client.fd, up.data() + sent, up.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waited) taken_before_waiting = sent;
      waited = true;
      pollfd p{pair.client.fd, POLLOUT, 0};
      poll(&p, 1, 1000);
    } else {
      ADD_FAILURE() << "send failed: " << errno;
      break;
    }
  }
  server.join();
  client_reader.join();

  EXPECT_TRUE(waited);
  EXPECT_LT(taken_before_waiting, up.size() / 2);
  EXPECT_TRUE(up_got == up) << "upstream: " << up_got.size() << " of " << up.size() << " bytes, or changed";
  // The limit's guarantee: no more than `rate` bytes a second from the call.
  EXPECT_GE(up_end - start, std::chrono::milliseconds(1000 * up.size() / rate) - 2ms);
  EXPECT_TRUE(down_got == down) << "downstream: " << down_got.size() << " of " << down.size() << " bytes";
  EXPECT_TRUE(down_before_up) << "the server's megabyte was slowed with the client's side";
}

TEST(tcp_relay_limit, unlimited_again_the_rest_goes_at_once) {
  constexpr int rate = 20'000;
  // 50 s at the limit; the wait below gives up after 20.
  const std::string up = pattern(1'000'000, 3);
  relayed_pair pair;
  ASSERT_GE(pair.client.fd, 0);
  ASSERT_GE(pair.server.fd, 0);
  pair.relay.limit_upstream(rate);
  std::thread client([&] { send_all(pair.client.fd, up); });

  std::string got = receive(pair.server.fd, 2'000, 10s);
  pair.relay.unlimit();
  got += receive(pair.server.fd, up.size() - got.size(), 20s);
  shutdown(pair.client.fd, SHUT_RDWR);  // ends a client still held back
  client.join();
  EXPECT_TRUE(got == up) << got.size() << " of " << up.size() << " bytes, or changed";
}

}  // namespace
