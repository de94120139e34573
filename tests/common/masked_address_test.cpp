// Addresses as logs show them: the server and application stay readable,
// the stream name (the room's key), its query and any credentials never
// appear; and FFmpeg's lines have every address in them masked.
#include <gtest/gtest.h>

#include <string>

#include "common/masked_address.h"
#include "common/rtmp_address.h"

namespace {

struct shown_case {
  const char* address;
  const char* shown;
};

TEST(masked_address, keeps_the_server_and_application_and_hides_the_rest) {
  const shown_case cases[] = {
      {"rtmps://live.example.com:443/app/streamkey", "rtmps://live.example.com:443/app/****"},
      {"rtmp://127.0.0.1:1935/live/room?token=abc", "rtmp://127.0.0.1:1935/live/****"},
      {"RTMPT://host/live/key", "RTMPT://host/live/****"},
      {"rtmpts://host/app/instance/key", "rtmpts://host/app/instance/****"},
      {"rtmp://host/app/mp4:dir/key", "rtmp://host/app/****"},
      {"rtmp://user:secret@host/live/key", "rtmp://****@host/live/****"},
      {"rtmp://host/live?key", "rtmp://host/live?****"},
      {"rtmp://[::1]:1935/live/key", "rtmp://[::1]:1935/live/****"},
      {"rtmpe://host/live/key", "rtmpe://host/live/****"},
      // Nothing to hide: no stream named.
      {"rtmp://host/live", "rtmp://host/live"},
      {"rtmp://host", "rtmp://host"},
      {"tls://127.0.0.1:4443", "tls://127.0.0.1:4443"},
      // Other schemes: only the query and credentials are secrets.
      {"tcp://127.0.0.1:5000?tcp_nodelay=1", "tcp://127.0.0.1:5000?****"},
      {"https://host/path/file.flv?sig=1", "https://host/path/file.flv?****"},
      // A local file is the host's own choice and shown as it is.
      {"/tmp/room.flv", "/tmp/room.flv"},
      {"", ""},
  };
  for (const shown_case& c : cases) EXPECT_EQ(lrk::masked_address(c.address), c.shown) << c.address;
}

TEST(masked_address, masks_every_address_inside_a_line_of_text) {
  EXPECT_EQ(lrk::mask_addresses_in("Cannot open rtmps://h:443/app/key: failed"),
            "Cannot open rtmps://h:443/app/****: failed");
  EXPECT_EQ(lrk::mask_addresses_in("'rtmp://a/live/k1' then \"rtmp://b/live/k2\"\n"),
            "'rtmp://a/live/****' then \"rtmp://b/live/****\"\n");
  EXPECT_EQ(lrk::mask_addresses_in("no address :// here"), "no address :// here");
  EXPECT_EQ(lrk::mask_addresses_in("ends with rtmp://h/live/key"), "ends with rtmp://h/live/****");
}

TEST(rtmp_address, tells_the_rtmp_family_and_its_application) {
  EXPECT_TRUE(lrk::is_rtmp_family("rtmp://h/a/s"));
  EXPECT_TRUE(lrk::is_rtmp_family("RTMPS://h/a/s"));
  EXPECT_TRUE(lrk::is_rtmp_family("rtmpt://h/a/s"));
  EXPECT_TRUE(lrk::is_rtmp_family("rtmpts://h/a/s"));
  EXPECT_FALSE(lrk::is_rtmp_family("rtmpe://h/a/s"));
  EXPECT_FALSE(lrk::is_rtmp_family("/tmp/rtmp://x"));
  EXPECT_FALSE(lrk::is_rtmp_family("room.flv"));
  EXPECT_TRUE(lrk::names_a_host("rtmps://h:443/a/s"));
  EXPECT_TRUE(lrk::names_a_host("rtmp://[::1]:1935/a/s"));
  EXPECT_TRUE(lrk::names_a_host("rtmp://u:p@h/a/s"));
  EXPECT_FALSE(lrk::names_a_host("rtmps:///a/s"));
  EXPECT_FALSE(lrk::names_a_host("rtmp://:1935/a/s"));
  EXPECT_FALSE(lrk::names_a_host("rtmp://u@/a/s"));
  EXPECT_FALSE(lrk::names_a_host("rtmp://[]/a/s"));
  EXPECT_FALSE(lrk::names_a_host("/tmp/room.flv"));
  EXPECT_EQ(lrk::rtmp_application("/live/key"), "live");
  EXPECT_EQ(lrk::rtmp_application("/app/inst/key"), "app/inst");
  EXPECT_EQ(lrk::rtmp_application("/app/mp4:dir/key"), "app");
  EXPECT_EQ(lrk::rtmp_application("/live"), "live");
}

}  // namespace
