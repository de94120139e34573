// Addresses as they may be shown: in log lines and on screen, a room's
// address keeps its scheme, server and application, and loses what lets a
// reader publish or play as the room's owner (its stream name, its query,
// any user and password), because hosts keep logs and attach them to bug
// reports.
#pragma once

#include <string>
#include <string_view>

namespace lrk {

// The shown form of `address`: for the RTMP family
// "rtmps://live.example.com:443/app/****"; for other "scheme://" addresses
// the query and any user information become "****"; text without "://" (a
// local file) is shown as it is.
std::string masked_address(std::string_view address);

// `text` with every "scheme://..." address in it masked (up to the next
// space or quote), for lines of text that are not ours (FFmpeg's).
std::string mask_addresses_in(std::string_view text);

}  // namespace lrk
