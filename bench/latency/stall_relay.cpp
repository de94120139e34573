// stall_relay: a loopback relay in front of an RTMP server that holds every
// connection for a while in mid-room, like a network that stops carrying
// anything. Prints its port, then when the hold began and ended (the
// monotonic clock in ms, as the capture-time strip counts it).
//
//   stall_relay SERVER_PORT STALL_AT_S STALL_FOR_S TOTAL_S
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tcp_relay.h"
#include "time_strip/time_strip.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: stall_relay SERVER_PORT STALL_AT_S STALL_FOR_S TOTAL_S\n");
    return 2;
  }
  using seconds = std::chrono::duration<double>;
  lrk::test::tcp_relay relay(std::atoi(argv[1]));
  std::printf("%d\n", relay.port());
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::nanoseconds>(seconds(std::atof(argv[2]))));
  relay.pause();
  std::printf("stall from %u\n", time_strip::clock_ms());
  std::this_thread::sleep_for(seconds(std::atof(argv[3])));
  relay.resume();
  std::printf("stall to %u\n", time_strip::clock_ms());
  std::fflush(stdout);
  std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::nanoseconds>(seconds(std::atof(argv[4]))));
  return 0;
}
