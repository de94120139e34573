// rtmps as a host meets it: a TLS terminator in front of the server, with a
// certificate from a private CA for this host, one for another name, an
// expired one and a self-signed one. Only the first plays; the others fail
// with the reason in the log before any RTMP reaches the server. Checking
// is on by default, a CA file replaces the system's trust store, and
// checking turned off is logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "eventually.h"
#include "player_fixture.h"
#include "tls_front.h"

namespace lrk::test {
namespace {

// SMPTE bars, top band, left to right: grey, yellow, cyan, green, magenta, red, blue.
constexpr rgb top_bars[7] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                             {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};

class player_tls : public player_fixture {
 protected:
  player_tls() {
    register_host();
    feed(stream, streams::bars_with_tone());
  }

  // Plays the room through the port of `kind`; play()'s result.
  int play_through(server_certificate kind) {
    const int played = player->play(front.url(kind, stream).c_str());
    return played;
  }

  void expect_bars_and_tone() {
    ASSERT_TRUE(wait_for([&] { return record->pictures >= 10 && record->samples.size() >= 44100; }));
    const auto [picture, samples] = record->read([&] { return std::pair(record->latest_picture, record->samples); });
    for (int bar = 0; bar < 7; ++bar)
      EXPECT_TRUE(near(pixel_at(picture, 320, 240, bar * 320 / 7 + 320 / 14, 60), top_bars[bar], 40)) << bar;
    EXPECT_NEAR(tone_frequency(samples, 2, 44100), 1000.0, 15.0);
  }

  // The log lines naming why a server was refused, in order.
  std::vector<std::string> refusals() const {
    std::vector<std::string> found;
    for (const std::string& line : record->read([&] { return record->logs; }))
      if (line.rfind("the server's certificate failed the check: ", 0) == 0) found.push_back(line);
    return found;
  }

  // The sessions nginx had for the room, once the player and the feeder
  // ended theirs, in order of their names.
  std::vector<std::string> sessions_after_stop() {
    player->stop();
    feeders.clear();
    eventually([&] { return server.sessions(stream).size() >= 2; }, 10s);
    std::vector<std::string> sessions = server.sessions(stream);
    std::sort(sessions.begin(), sessions.end());
    return sessions;
  }

  const std::string stream = "k3y_of_the_room";
  tls_front front{server};
};

struct refusal_case {
  server_certificate kind;
  const char* reason;
};

TEST_F(player_tls, only_a_certificate_from_the_trusted_ca_for_this_host_plays) {
  ASSERT_EQ(player->set_tls_trust(test_ca_file().c_str(), 1), 0);
  const refusal_case refused[] = {{server_certificate::other_name, "name mismatch"},
                                  {server_certificate::expired, "expired"},
                                  {server_certificate::self_signed, "not trusted"}};
  int failures = 0;
  for (const refusal_case& c : refused) {
    SCOPED_TRACE(name_of(c.kind));
    EXPECT_EQ(play_through(c.kind), vidlark_play_connect_failed);
    player->stop();
    // The connection messages as ever, and one line more with the reason.
    EXPECT_EQ(record->count_logs_starting("connect to stream failed!"), ++failures);
    const std::vector<std::string> reasons = refusals();
    ASSERT_EQ(static_cast<int>(reasons.size()), failures);
    EXPECT_NE(reasons.back().find(c.reason), std::string::npos) << reasons.back();
  }
  EXPECT_EQ(record->read([&] { return record->pictures; }), 0u);

  ASSERT_EQ(play_through(server_certificate::trusted), vidlark_play_ok);
  expect_bars_and_tone();
  EXPECT_EQ(record->count_logs_starting("TLS certificate checking is off"), 0);
  // Only the trusted connection reached the server.
  EXPECT_EQ(sessions_after_stop(), (std::vector<std::string>{"PLAY", "PUBLISH"}));
}

TEST_F(player_tls, checks_by_default_against_the_system_store_and_logs_when_turned_off) {
  // The private CA is in no system store.
  EXPECT_EQ(play_through(server_certificate::trusted), vidlark_play_connect_failed);
  ASSERT_EQ(refusals().size(), 1u);
  EXPECT_EQ(refusals().front().rfind("the server's certificate failed the check: not trusted", 0), 0u);
  player->stop();

  ASSERT_EQ(player->set_tls_trust(nullptr, 0), 0);
  ASSERT_EQ(play_through(server_certificate::self_signed), vidlark_play_ok);
  expect_bars_and_tone();
  EXPECT_EQ(record->count_logs_starting("TLS certificate checking is off: the server is not checked (rtmps://127.0.0.1:" +
                                        std::to_string(front.port(server_certificate::self_signed)) + "/live/****)"),
            1);
}

TEST_F(player_tls, a_trust_that_cannot_be_used_is_refused_and_changes_nothing) {
  ASSERT_EQ(player->set_tls_trust(test_ca_file().c_str(), 1), 0);
  const std::string not_pem = dir.file("not_pem.txt");
  std::ofstream(not_pem) << "not a certificate\n";
  const std::string key_only = test_certificates().file("trusted.key");
  for (const std::string& path : {dir.file("missing.pem"), not_pem, key_only, dir.path().string()})
    EXPECT_EQ(player->set_tls_trust(path.c_str(), 1), -1) << path;
  EXPECT_EQ(player->set_tls_trust(nullptr, 2), -1);
  EXPECT_EQ(player->set_tls_trust(nullptr, -1), -1);
  // The CA set first still holds.
  ASSERT_EQ(play_through(server_certificate::trusted), vidlark_play_ok);
  expect_bars_and_tone();
}

}  // namespace
}  // namespace lrk::test
