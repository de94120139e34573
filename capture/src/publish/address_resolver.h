// Host names resolved where a connection attempt can leave them behind.
// FFmpeg's TCP open calls getaddrinfo, which no interrupt callback reaches:
// a name that resolves slowly (a DNS server that does not answer during an
// outage) would hold the attempt, and whoever waits for it, for as long as
// the resolver takes. Here the name is looked up on a thread of its own and
// the attempt waits only as long as its interrupt callback allows; it then
// connects to the address it got.
#pragma once

#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
}

// What to open for an address, and the options that go with it.
struct connect_target {
  // The addresses to try in turn until one connects: for rtmp://, one for
  // each address the name has, in the system's order (a name with an IPv6
  // and an IPv4 address whose server listens on one of them only, as
  // "localhost" often is, connects as FFmpeg's own lookup would have);
  // otherwise the address as given.
  std::vector<std::string> urls;
  // rtmp:// with a name: the "tcUrl" the server would have got had the name
  // been connected to (rtmp://name:port/app), so that a server that tells
  // its virtual hosts apart by it still sees the name.
  std::string rtmp_tc_url;
};

// Resolves the host name of `url`, waiting while `interrupt` allows; nothing
// to resolve for an address without a host name (a file, a numeric host).
// Empty when the name does not resolve, the wait was interrupted, or too
// many lookups are already left running.
//
// A lookup left behind runs on and ends by itself; it owns all it uses. A
// name has at most one lookup running in the process: a later caller waits
// for that one rather than starting another, and at most
// max_running_lookups names are looked up at once.
std::optional<connect_target> resolve_connect_target(const std::string& url,
                                                     const AVIOInterruptCB& interrupt);

inline constexpr int max_running_lookups = 4;

// FFmpeg's own reading of an rtmp:// address's application name (the path
// up to the stream name), which the "tcUrl" carries.
std::string rtmp_application(const std::string& path);
