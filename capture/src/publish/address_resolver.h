// What a connection attempt opens for a room's address: its host name
// looked up where the attempt can leave it behind (connection/name_lookup.h),
// then the addresses it got.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "connection/name_lookup.h"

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
// many lookups are already left running (lrk::look_up_addresses).
std::optional<connect_target> resolve_connect_target(const std::string& url,
                                                     const AVIOInterruptCB& interrupt);

using lrk::max_running_lookups;
