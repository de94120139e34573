// Host names looked up where a connection attempt can leave them behind.
// FFmpeg's TCP open calls getaddrinfo, which no interrupt callback reaches:
// a name that resolves slowly (a DNS server that does not answer during an
// outage) would hold the attempt, and whoever waits for it, for as long as
// the resolver takes. Here the name is looked up on a thread of its own and
// the caller waits only as long as its interrupt callback allows.
#pragma once

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
}

namespace lrk {

inline constexpr int max_running_lookups = 4;

// The addresses of `host` as numeric text, in the system's order, waited for
// while `interrupt` allows. Empty when the name does not resolve, the wait
// was interrupted, or too many lookups are already left running.
//
// A lookup left behind runs on and ends by itself; it owns all it uses. A
// name has at most one lookup running in the process: a later caller waits
// for that one rather than starting another, and at most
// max_running_lookups names are looked up at once.
std::vector<std::string> look_up_addresses(const std::string& host,
                                           const AVIOInterruptCB& interrupt);

// Whether `host` is an IPv4 or IPv6 address rather than a name.
bool is_numeric_host(const std::string& host);

}  // namespace lrk
