#include "stream_address.h"

#include <cstring>
#include <string_view>

#include "common/rtmp_address.h"

namespace {

struct scheme_rule {
  std::string_view scheme;
  const char* whitelist;
};

// What FFmpeg's client opens under each scheme: rtmps and rtmpts go through
// tls, which tunnels through httpproxy when http_proxy is set; rtmpt and
// rtmpts wrap the chunks in HTTP requests (ffrtmphttp).
constexpr scheme_rule rules[] = {
    {"rtmp", "rtmp,tcp"},
    {"rtmps", "rtmps,tls,tcp,httpproxy"},
    {"rtmpt", "rtmpt,ffrtmphttp,http,tcp"},
    {"rtmpts", "rtmpts,ffrtmphttp,https,tls,tcp,httpproxy"},
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

stream_address check_stream_address(const char* url) {
  stream_address result;
  if (!url) return result;
  const std::string_view address(url);
  const size_t colon = address.find("://");
  if (colon == std::string_view::npos) return result;
  std::string scheme(address.substr(0, colon));
  for (char& c : scheme) c = lower(c);
  // Nothing to connect to: refused here, before FFmpeg tries.
  if (!lrk::names_a_host(address)) return result;
  for (const scheme_rule& rule : rules) {
    if (scheme != rule.scheme) continue;
    result.allowed = true;
    result.url = scheme + std::string(address.substr(colon));
    result.protocol_whitelist = rule.whitelist;
    return result;
  }
  return result;
}
