// Which addresses the player opens, and what FFmpeg may open beneath them.
#include <gtest/gtest.h>

#include <string>

#include "stream_address.h"

namespace {

struct address_case {
  const char* url;
  bool allowed;
  const char* handed_to_ffmpeg;
  const char* whitelist;
};

TEST(stream_address, only_the_rtmp_family_is_opened_with_its_own_protocols_beneath) {
  const address_case cases[] = {
      {"rtmp://127.0.0.1:1935/live/room", true, "rtmp://127.0.0.1:1935/live/room", "rtmp,tcp"},
      {"rtmps://example.org/live/room", true, "rtmps://example.org/live/room", "rtmps,tls,tcp,httpproxy"},
      {"rtmpt://example.org/live/room", true, "rtmpt://example.org/live/room", "rtmpt,ffrtmphttp,http,tcp"},
      {"rtmpts://example.org/live/room", true, "rtmpts://example.org/live/room",
       "rtmpts,ffrtmphttp,https,tls,tcp,httpproxy"},
      // The scheme is case-insensitive; FFmpeg's protocol lookup is not, so
      // only the scheme is lowered and the rest kept as given.
      {"RTMP://Host/Live/Room", true, "rtmp://Host/Live/Room", "rtmp,tcp"},
      {"RtMpS://h/a/b", true, "rtmps://h/a/b", "rtmps,tls,tcp,httpproxy"},
      // FFmpeg would take a leading space for a file name.
      {" rtmp://127.0.0.1/live/room", false, "", ""},
      {"rtmp:/x", false, "", ""},
      {"rtmp:x", false, "", ""},
      {"rtmp", false, "", ""},
      {"rtmpe://h/a/b", false, "", ""},
      {"rtmpte://h/a/b", false, "", ""},
      {"rtmp+tcp://h/a/b", false, "", ""},
      {"xrtmp://h/a/b", false, "", ""},
      {"file:///etc/passwd", false, "", ""},
      {"file:", false, "", ""},
      {"/tmp/room.flv", false, "", ""},
      {"http://127.0.0.1/x.flv", false, "", ""},
      {"https://127.0.0.1/x.flv", false, "", ""},
      {"tcp://127.0.0.1:1935", false, "", ""},
      {"subfile,,0,0,:rtmp://h/a/b", false, "", ""},
      {"concat:rtmp://h/a|rtmp://h/b", false, "", ""},
      {"://h/a/b", false, "", ""},
      // No host: nothing to connect to.
      {"rtmps:///live/room", false, "", ""},
      {"rtmp://:1935/live/room", false, "", ""},
      {"rtmps://user@/live/room", false, "", ""},
      {"rtmp://[::1]:1935/live/room", true, "rtmp://[::1]:1935/live/room", "rtmp,tcp"},
      {"", false, "", ""},
  };
  for (const address_case& c : cases) {
    const stream_address checked = check_stream_address(c.url);
    EXPECT_EQ(checked.allowed, c.allowed) << '"' << c.url << '"';
    EXPECT_EQ(checked.url, c.handed_to_ffmpeg) << '"' << c.url << '"';
    EXPECT_EQ(checked.protocol_whitelist, c.whitelist) << '"' << c.url << '"';
  }
}

TEST(stream_address, a_null_address_is_refused) {
  // play(nullptr) keeps the previous address before the check; a null that
  // reaches the check has none to keep.
  const stream_address checked = check_stream_address(nullptr);
  EXPECT_FALSE(checked.allowed);
  EXPECT_TRUE(checked.url.empty());
  EXPECT_TRUE(checked.protocol_whitelist.empty());
}

}  // namespace
