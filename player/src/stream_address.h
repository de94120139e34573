// Which stream addresses the player may open: the RTMP family only, so that a
// host playing an address it was given cannot be made to read local files or
// reach other services through FFmpeg's many protocols.
#pragma once

#include <string>

struct stream_address {
  bool allowed = false;
  // The address as handed to FFmpeg: its scheme in lower case, because
  // FFmpeg matches protocol names case-sensitively.
  std::string url;
  // FFmpeg's protocol_whitelist for the connection: the scheme and exactly
  // the protocols it opens underneath. Empty when not allowed.
  std::string protocol_whitelist;
};

// Pure: no I/O. An address is allowed only as "<scheme>://..." with scheme
// rtmp, rtmps, rtmpt or rtmpts in any case, with nothing before the scheme
// and a host after it.
stream_address check_stream_address(const char* url);
