// The publisher reaching an rtmps ingest: a TLS terminator in front of
// nginx, with a certificate from a private CA for this host, one for
// another name, an expired one and a self-signed one. Only the first
// publishes (the room read back by the ffmpeg CLI); the others are refused
// before any RTMP reaches the server, with the reason in the log. A room
// over TLS comes back after its server restarts, and a reconnect attempt is
// checked with the trust of that moment.
#include <gtest/gtest.h>

#include <algorithm>

#include "eventually.h"
#include "poll_stand_in.h"
#include "process.h"
#include "publish_feed.h"
#include "publisher_rig.h"
#include "rtmp_server.h"
#include "tls_front.h"

using namespace capture_test;
using namespace std::chrono_literals;
using lrk::test::eventually;
using lrk::test::server_certificate;

namespace {

constexpr const char* refusal_prefix = "the server's certificate failed the check: ";

struct tls_room : publisher_rig {
  tls_room() { configure(publisher, plan); }

  int open(server_certificate kind) { return publisher.open_device(front.url(kind, stream).c_str()); }

  // What the ffmpeg CLI finds in the room, read straight from nginx: one
  // "codec,width,height" line per stream.
  std::string probed() const {
    return lrk::test::run_command("ffprobe -v error -rw_timeout 10000000 -show_entries "
                                  "stream=codec_name,width,height -of csv=p=0 '" +
                                  server.url(stream) + "'");
  }

  // The probe's line for the room's pictures.
  std::string video_line() const {
    return "h264," + std::to_string(plan.width) + "," + std::to_string(plan.height);
  }

  int count_logs_starting(const std::string& prefix) const {
    return static_cast<int>(host.texts_starting(prefix).size());
  }

  const std::string stream = "k3y_of_the_room";
  media_plan plan = small_room();
  lrk::test::rtmp_server server;
  lrk::test::tls_front front{server};
};

TEST(tls_publish, only_a_certificate_from_the_trusted_ca_for_this_host_publishes) {
  tls_room room;
  ASSERT_EQ(room.publisher.tls_trust().set(lrk::test::test_ca_file().c_str(), 1), 0);
  const std::pair<server_certificate, const char*> refused[] = {
      {server_certificate::other_name, "name mismatch"},
      {server_certificate::expired, "expired"},
      {server_certificate::self_signed, "not trusted"}};
  for (const auto& [kind, reason] : refused) {
    SCOPED_TRACE(lrk::test::name_of(kind));
    EXPECT_EQ(room.open(kind), publish_result::server_unverified);
    const std::vector<std::string> reasons = room.host.texts_starting(refusal_prefix);
    ASSERT_FALSE(reasons.empty());
    EXPECT_NE(reasons.back().find(reason), std::string::npos) << reasons.back();
    EXPECT_EQ(room.publisher.close(), 0);
  }

  ASSERT_EQ(room.open(server_certificate::trusted), 0);
  poll_stand_in poll(room.publisher, room.plan);
  ASSERT_TRUE(eventually([&] { return poll.frames() > 10; }, 10s));
  const std::string streams = room.probed();
  EXPECT_NE(streams.find(room.video_line()), std::string::npos) << streams;
  EXPECT_NE(streams.find("aac"), std::string::npos) << streams;
  poll.stop();
  EXPECT_EQ(room.publisher.close(), 0);
  EXPECT_EQ(room.count_logs_starting(refusal_prefix), 3);
  EXPECT_EQ(room.count_logs_starting("TLS certificate checking is off"), 0);

  // One publish reached the server: the trusted one (and the probe's play).
  ASSERT_TRUE(eventually([&] { return room.server.sessions(room.stream).size() >= 2; }, 10s));
  std::vector<std::string> sessions = room.server.sessions(room.stream);
  std::sort(sessions.begin(), sessions.end());
  EXPECT_EQ(sessions, (std::vector<std::string>{"PLAY", "PUBLISH"}));
}

TEST(tls_publish, with_checking_off_a_self_signed_server_takes_the_room_and_the_log_says_so) {
  tls_room room;
  ASSERT_EQ(room.publisher.tls_trust().set(nullptr, 0), 0);
  ASSERT_EQ(room.open(server_certificate::self_signed), 0);
  poll_stand_in poll(room.publisher, room.plan);
  ASSERT_TRUE(eventually([&] { return poll.frames() > 10; }, 10s));
  EXPECT_NE(room.probed().find("h264"), std::string::npos);
  poll.stop();
  EXPECT_EQ(room.publisher.close(), 0);
  const std::vector<std::string> unchecked = room.host.texts_starting("TLS certificate checking is off");
  ASSERT_EQ(unchecked.size(), 1u);
  EXPECT_EQ(unchecked.front(),
            "TLS certificate checking is off: the server is not checked (rtmps://127.0.0.1:" +
                std::to_string(room.front.port(server_certificate::self_signed)) + "/live/****)");
}

TEST(tls_publish, a_room_over_tls_survives_a_server_restart_checked_with_the_trust_of_each_attempt) {
  tls_room room;
  const std::string ca = lrk::test::test_ca_file();
  ASSERT_EQ(room.publisher.tls_trust().set(ca.c_str(), 1), 0);
  ASSERT_EQ(room.open(server_certificate::trusted), 0);
  poll_stand_in poll(room.publisher, room.plan);
  ASSERT_TRUE(eventually([&] { return poll.frames() > 10; }, 10s));

  // The system's store from now on: the running connection goes on, the
  // next attempt refuses the private CA's certificate and says why.
  ASSERT_EQ(room.publisher.tls_trust().set(nullptr, 1), 0);
  room.server.restart();
  const std::string refused_attempt = ": refused: the server's certificate failed the check: not trusted";
  ASSERT_TRUE(eventually(
      [&] {
        for (const std::string& line : room.host.texts_starting("reconnecting to the server: attempt "))
          if (line.find(refused_attempt) != std::string::npos) return true;
        return false;
      },
      20s));
  const std::vector<int> before = room.host.statuses();
  EXPECT_EQ(std::count(before.begin(), before.end(), castbay_status_reconnected), 0);

  ASSERT_EQ(room.publisher.tls_trust().set(ca.c_str(), 1), 0);
  ASSERT_TRUE(eventually(
      [&] {
        const std::vector<int> all = room.host.statuses();
        return std::count(all.begin(), all.end(), castbay_status_reconnected) == 1;
      },
      30s));
  EXPECT_NE(room.probed().find(room.video_line()), std::string::npos);
  poll.stop();
  EXPECT_EQ(room.publisher.close(), 0);
}

}  // namespace
