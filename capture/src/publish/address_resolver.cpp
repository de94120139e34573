/*
 * Turns a publish URL into what to open. URLs without a scheme or host name, or with a numeric
 * host, pass through unchanged; other names are looked up under the caller's interrupt callback,
 * and for rtmp each resolved address becomes its own URL, with the name kept for the tcUrl.
 */
#include "publish/address_resolver.h"

#include "common/rtmp_address.h"
#include "connection/name_lookup.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr int rtmp_default_port = 1935;

}  // namespace

std::optional<connect_target> resolve_connect_target(const std::string& url,
                                                     const AVIOInterruptCB& interrupt) {
  char scheme[16] = {}, authorization[256] = {}, host[256] = {}, path[2048] = {};
  int port = -1;
  av_url_split(scheme, sizeof scheme, authorization, sizeof authorization, host, sizeof host,
               &port, path, sizeof path, url.c_str());
  const std::string name = host;
  // A string without a scheme, such as a file path, or with an empty or numeric host needs no
  // lookup and is returned as given, with no tcUrl.
  if (!*scheme || name.empty() || lrk::is_numeric_host(name)) return connect_target{{url}, {}};

  const std::vector<std::string> addresses = lrk::look_up_addresses(name, interrupt);
  // No addresses means the name failed, the wait was interrupted or the lookup was refused; the
  // caller gets nothing to open.
  if (addresses.empty()) return std::nullopt;
  // Other schemes keep the name, which now resolves: one that checks a
  // certificate needs the name it was issued for, which FFmpeg takes only
  // from the address it opens.
  if (std::string(scheme) != "rtmp") return connect_target{{url}, {}};

  connect_target target;
  for (const std::string& address : addresses) {
    std::string direct = std::string(scheme) + "://";
    if (*authorization) direct += std::string(authorization) + "@";
    // An IPv6 address holds colons and is bracketed, so a port after it stays distinct.
    direct += address.find(':') != std::string::npos ? "[" + address + "]" : address;
    if (port >= 0) direct += ":" + std::to_string(port);
    target.urls.push_back(direct + path);
  }
  // The direct URLs omit an absent port, but the tcUrl always names one, 1935 when the URL gave
  // none.
  const int tc_port = port >= 0 ? port : rtmp_default_port;
  target.rtmp_tc_url = std::string(scheme) + "://" + name + ":" + std::to_string(tc_port) + "/" +
                       lrk::rtmp_application(path);
  return target;
}
