// shaped_relay: a loopback relay in front of an RTMP server whose uplink
// (what its clients send) slows to a rate for a while in mid-room, then
// runs at full speed again. Prints its port, then when the slow link began
// and ended (the monotonic clock in ms, as the capture-time strip counts it).
//
//   shaped_relay SERVER_PORT SLOW_AT_S SLOW_FOR_S BYTES_PER_S TOTAL_S
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tcp_relay.h"
#include "time_strip/time_strip.h"

int main(int argc, char** argv) {
  if (argc != 6 || std::atoi(argv[4]) <= 0) {
    std::fprintf(stderr, "usage: shaped_relay SERVER_PORT SLOW_AT_S SLOW_FOR_S BYTES_PER_S TOTAL_S\n");
    return 2;
  }
  using seconds = std::chrono::duration<double>;
  const auto after = [start = std::chrono::steady_clock::now()](const char* s) {
    return start + std::chrono::duration_cast<std::chrono::nanoseconds>(seconds(std::atof(s)));
  };
  lrk::test::tcp_relay relay(std::atoi(argv[1]));
  std::printf("%d\n", relay.port());
  std::fflush(stdout);
  std::this_thread::sleep_until(after(argv[2]));
  relay.limit_upstream(std::atoi(argv[4]));
  std::printf("slow from %u\n", time_strip::clock_ms());
  std::fflush(stdout);
  std::this_thread::sleep_for(seconds(std::atof(argv[3])));
  relay.unlimit();
  std::printf("slow to %u\n", time_strip::clock_ms());
  std::fflush(stdout);
  std::this_thread::sleep_until(after(argv[5]));
  return 0;
}
