#include "rtmp_script_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "loopback_listener.h"

namespace lrk::test {
namespace {

using clock_type = std::chrono::steady_clock;
constexpr std::size_t handshake_size = 1536;

// AMF0 values, as the command messages carry them.
std::string amf_string(const std::string& text) {
  std::string out(1, '\x02');
  out += static_cast<char>((text.size() >> 8) & 0xff);
  out += static_cast<char>(text.size() & 0xff);
  return out + text;
}

std::string amf_number(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  std::string out(1, '\x00');
  for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((bits >> shift) & 0xff);
  return out;
}

std::string amf_null() { return std::string(1, '\x05'); }

// An object of string properties.
std::string amf_status(const std::string& code) {
  std::string out(1, '\x03');
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"level", "status"}, {"code", code}}) {
    out += static_cast<char>(0);
    out += static_cast<char>(key.size());
    out += key + amf_string(value);
  }
  return out + std::string("\x00\x00\x09", 3);
}

constexpr char command_type = 0x14;
constexpr char data_type = 0x12;

// One message in a single chunk of chunk stream 3: every payload here is
// below the default chunk size of 128 bytes.
std::string message(char type, const std::string& payload, std::uint32_t message_stream) {
  std::string out(1, '\x03');
  out += std::string(3, '\0');  // timestamp
  out += static_cast<char>((payload.size() >> 16) & 0xff);
  out += static_cast<char>((payload.size() >> 8) & 0xff);
  out += static_cast<char>(payload.size() & 0xff);
  out += type;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((message_stream >> (8 * i)) & 0xff);
  return out + payload;
}

}  // namespace

rtmp_script_peer::rtmp_script_peer(then after_start) : after_start_(after_start) {
  const loopback_listener listener = listen_on_loopback("rtmp_script_peer", 4);
  listen_fd_ = listener.fd;
  port_ = listener.port;
  thread_ = std::thread([this] { serve(); });
}

rtmp_script_peer::~rtmp_script_peer() {
  done_ = true;
  thread_.join();
  close(listen_fd_);
}

std::string rtmp_script_peer::url() const {
  return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/room";
}

bool rtmp_script_peer::read_exactly(int fd, char* data, std::size_t size) {
  const auto until = clock_type::now() + std::chrono::seconds(30);
  std::size_t got = 0;
  while (got < size && !done_ && clock_type::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = recv(fd, data + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return got == size;
}

bool rtmp_script_peer::send_all(int fd, const std::string& data) {
  return send(fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
}

void rtmp_script_peer::serve() {
  const auto until = clock_type::now() + std::chrono::seconds(30);
  int fd = -1;
  while (fd < 0 && !done_ && clock_type::now() < until) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) fd = accept(listen_fd_, nullptr, nullptr);
  }
  if (fd < 0) return;

  // Plain handshake: S1 announces version 0, so the client sends S1 back as
  // C2 without any digest; S2 echoes C1.
  std::string c0c1(1 + handshake_size, '\0');
  std::string c2(handshake_size, '\0');
  std::string s1(handshake_size, '\0');
  for (std::size_t i = 8; i < s1.size(); ++i) s1[i] = static_cast<char>(i * 7);
  const bool handshaken = read_exactly(fd, c0c1.data(), c0c1.size()) &&
                          send_all(fd, std::string(1, '\x03') + s1 + c0c1.substr(1)) &&
                          read_exactly(fd, c2.data(), c2.size());
  // The client sends connect (transaction 1), then createStream (2) once
  // connect is answered, then play once createStream is; it reads the
  // answers in order, so all of them can go at once.
  const std::string null = amf_null();
  const bool answered =
      handshaken &&
      send_all(fd, message(command_type,
                           amf_string("_result") + amf_number(1) + null + amf_status("NetConnection.Connect.Success"),
                           0)) &&
      send_all(fd, message(command_type, amf_string("_result") + amf_number(2) + null + amf_number(1), 0)) &&
      send_all(fd, message(command_type,
                           amf_string("onStatus") + amf_number(0) + null + amf_status("NetStream.Play.Start"), 1)) &&
      // An empty ECMA array: no stream announced.
      send_all(fd, message(data_type, amf_string("onMetaData") + std::string("\x08\0\0\0\0\0\0\x09", 8), 1));

  if (answered && after_start_ == then::end_stream) {
    // An orderly end: what the client still sends is read and dropped, so
    // closing does not reset the connection under the client's reads.
    send_all(fd, message(command_type,
                         amf_string("onStatus") + amf_number(0) + null + amf_status("NetStream.Play.Stop"), 1));
    shutdown(fd, SHUT_WR);
    char sink[4096];
    while (!done_ && clock_type::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0 && recv(fd, sink, sizeof sink, 0) <= 0) break;
    }
  } else {
    while (!done_ && clock_type::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close(fd);
}

}  // namespace lrk::test
