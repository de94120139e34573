/*
 * Reads the parts of an address by string search alone: scheme_of lowercases what precedes "://",
 * names_a_host isolates the host from the authority, and rtmp_application splits an RTMP path into
 * application and stream.
 */
#include "common/rtmp_address.h"

#include <cctype>

namespace lrk {

std::string scheme_of(std::string_view address) {
  const std::size_t end = address.find("://");
  if (end == std::string_view::npos) return {};
  std::string scheme(address.substr(0, end));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

bool names_a_host(std::string_view address) {
  const std::size_t separator = address.find("://");
  if (separator == std::string_view::npos) return false;
  std::string_view authority = address.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  // "[::1]:1935", "host:1935": the host is what comes before the port.
  const std::size_t port = authority.rfind(':');
  // A ']' marks a bracketed IPv6 literal whose colons are not a port, so the whole authority is
  // kept, and "[]" alone counts as no host.
  if (port != std::string_view::npos && authority.find(']') == std::string_view::npos)
    authority = authority.substr(0, port);
  return !authority.empty() && authority != "[]";
}

bool is_rtmp_family(std::string_view address) {
  const std::string scheme = scheme_of(address);
  return scheme == "rtmp" || scheme == "rtmps" || scheme == "rtmpt" || scheme == "rtmpts";
}

std::string rtmp_application(std::string_view path) {
  const std::size_t query = path.find('?');
  // With an slist= query, everything between the leading '/' and the '?' is the application:
  // "/app/x?slist=k" gives "app/x".
  if (query != std::string_view::npos && path.find("slist=", query) != std::string_view::npos)
    return std::string(path.substr(1, query - 1));
  if (path.rfind("/ondemand/", 0) == 0) return "ondemand";
  // next skips the leading '/'; a path with no further slash is all application, so "/live" gives
  // "live", and an empty path gives "".
  const std::size_t next = path.empty() ? 0 : 1;
  const std::size_t slash = path.find('/', next);
  if (slash == std::string_view::npos) return std::string(path.substr(next));
  // "app/instance/stream", unless what follows the first slash holds a ':'
  // before any further slash ("app/mp4:dir/stream").
  const std::size_t colon = path.find(':', slash + 1);
  const std::size_t second = path.find('/', slash + 1);
  if (second == std::string_view::npos || (colon != std::string_view::npos && colon < second))
    return std::string(path.substr(1, slash - 1));
  return std::string(path.substr(1, second - 1));
}

}  // namespace lrk
