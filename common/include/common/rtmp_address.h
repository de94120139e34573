// What an address's scheme says: whether it belongs to the RTMP family, and
// the application part of an RTMP path.
#pragma once

#include <string>
#include <string_view>

namespace lrk {

// The scheme of "scheme://...", in lower case; empty without "://".
std::string scheme_of(std::string_view address);

// rtmp, rtmps, rtmpt or rtmpts (in any case): what FFmpeg's RTMP client
// opens and the FLV muxer publishes to.
bool is_rtmp_family(std::string_view address);

// Whether "scheme://..." names a host: something before the port, the path
// or the query, after any user information ("rtmps:///live/key" does not).
bool names_a_host(std::string_view address);

// FFmpeg's reading of an rtmp:// path's application name (what follows the
// host up to the stream name): "live" for "/live/key", "app/inst" for
// "/app/inst/key", "app" for "/app/mp4:dir/key".
std::string rtmp_application(std::string_view path);

}  // namespace lrk
