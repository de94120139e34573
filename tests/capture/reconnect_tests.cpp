// The publisher's outages against a real nginx, fed the way the poll thread
// feeds it: a server that goes away and comes back, a silent blackhole, a
// server that refuses the stream once it is back, closing in the middle of
// a wait and of an attempt, many outages in a row, a server that drops each
// return at once, quality changes during outages, and pictures that lag
// their sound across a return. What the host hears (statuses, attempt
// lines) and what a reader of the server receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "eventually.h"
#include "http_gate.h"
#include "live_room.h"
#include "media_readback.h"
#include "poll_stand_in.h"
#include "publish_feed.h"
#include "publisher_rig.h"
#include "rtmp_server.h"
#include "synthetic_media.h"
#include "tcp_relay.h"

using namespace capture_test;
using namespace std::chrono_literals;
using lrk::test::eventually;

namespace {

bool is_refusal(int code) { return code == castbay_status_video_refused || code == castbay_status_audio_refused; }

// The waits of the attempt lines, in order.
std::vector<long long> attempt_waits(const recording_callback& host) {
  std::vector<long long> waits;
  for (const log_line& line : host.lines()) {
    int number = 0;
    long long wait = 0;
    if (std::sscanf(line.text.c_str(), "reconnecting to the server: attempt %d in %lld ms",
                    &number, &wait) == 2) {
      EXPECT_EQ(number, static_cast<int>(waits.size()) + 1) << "attempts count from 1";
      waits.push_back(wait);
    }
  }
  return waits;
}

// Closes the publisher as unhost_room does, and says how long it took.
std::chrono::milliseconds close_took(rtmp_publisher& publisher) {
  const auto began = std::chrono::steady_clock::now();
  publisher.close();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               began);
}

struct relayed_room : publisher_rig {
  // `directives` go into the server's application block.
  explicit relayed_room(media_plan plan = small_room(), const std::string& directives = {})
      : server(lrk::test::rtmp_server::with_directives{directives}),
        relay(server.port()),
        plan_(plan) {
    configure(publisher, plan_);
  }
  int open() { return publisher.open_device(relay.rtmp_url("room").c_str()); }

  lrk::test::rtmp_server server;
  lrk::test::tcp_relay relay;
  media_plan plan_;
};

TEST(reconnect, a_restarted_server_gets_the_room_back) {
  publisher_rig rig;
  lrk::test::rtmp_server server;
  media_plan plan = small_room();
  plan.nominal_fps = 24;
  configure(rig.publisher, plan);
  ASSERT_EQ(rig.publisher.open_device(server.url("room").c_str()), 0);
  poll_stand_in poll(rig.publisher, plan);
  ASSERT_TRUE(eventually([&] { return poll.frames() > 10; }, 10s));

  server.stop();
  ASSERT_TRUE(eventually([&] { return reported(rig.host, castbay_status_reconnecting) == 1; }, 15s));
  std::this_thread::sleep_for(3s);  // the server is down this long
  server.restart();
  ASSERT_TRUE(eventually([&] { return reported(rig.host, castbay_status_reconnected) == 1; }, 30s));

  // A player who comes now gets the room from a key frame on.
  rtmp_subscriber reader(server.url("room"));
  const media_readback media = reader.finish(60, 5s, 20s);
  poll.stop();
  const std::vector<const read_packet*> video = media.of(AVMEDIA_TYPE_VIDEO);
  ASSERT_FALSE(video.empty());
  EXPECT_FALSE(media.of(AVMEDIA_TYPE_AUDIO).empty());
  EXPECT_TRUE(video.front()->packet->flags & AV_PKT_FLAG_KEY);
  EXPECT_FALSE(decode_pictures(media).empty());
  // The new connection's stream describes itself as the first one did.
  EXPECT_EQ(av_cmp_q(media.video_frame_rate, AVRational{24, 1}), 0)
      << media.video_frame_rate.num << "/" << media.video_frame_rate.den;
  EXPECT_EQ(media.video->color_space, AVCOL_SPC_SMPTE170M);

  const std::vector<int> statuses = rig.host.statuses();
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_TRUE(is_refusal(statuses[0]));
  EXPECT_EQ(statuses[1], castbay_status_reconnecting);
  EXPECT_EQ(statuses[2], castbay_status_reconnected);
  EXPECT_FALSE(attempt_waits(rig.host).empty());
  EXPECT_EQ(rig.publisher.close(), 0);
}

TEST(reconnect, a_reader_across_the_outage_never_sees_time_go_back) {
  relayed_room room;
  ASSERT_EQ(room.open(), 0);
  poll_stand_in poll(room.publisher, room.plan_);
  ASSERT_TRUE(eventually([&] { return poll.frames() > 10; }, 10s));
  // Watching straight from the server, not through the relay the outage cuts.
  rtmp_subscriber reader(room.server.url("room"));
  ASSERT_TRUE(eventually([&] { return poll.frames() > 90; }, 10s));
  room.relay.cut();
  const int cut_at = poll.frames();
  ASSERT_TRUE(eventually([&] { return reported(room.host, castbay_status_reconnected) == 1; }, 30s));
  const int resumed_at = poll.frames();
  ASSERT_TRUE(eventually([&] { return poll.frames() > resumed_at + 30; }, 10s));
  poll.stop();
  const media_readback media = reader.finish(100000, 3s, 10s);

  for (AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
    const std::vector<const read_packet*> packets = media.of(type);
    ASSERT_GT(packets.size(), 20u);
    for (std::size_t i = 1; i < packets.size(); ++i)
      ASSERT_GE(packets[i]->packet->dts, packets[i - 1]->packet->dts)
          << av_get_media_type_string(type) << " packet " << i;
  }
  // It also received what was published after the connection came back:
  // the feeder stamps frame n at 100 + 33 n ms.
  const read_packet& last = *media.of(AVMEDIA_TYPE_VIDEO).back();
  EXPECT_GT(av_rescale_q(last.packet->dts, last.time_base, AVRational{1, 1000}),
            100 + 33 * (cut_at + 15));
}

TEST(reconnect, a_silent_blackhole_is_noticed_by_the_deadline_and_recovered) {
  media_plan plan = small_room();
  plan.noise = true;  // large packets fill the held connection's buffers soon
  plan.video_bit_rate = 4'000'000;
  relayed_room room(plan);
  ASSERT_EQ(room.open(), 0);
  poll_stand_in poll(room.publisher, room.plan_);
  ASSERT_TRUE(eventually([&] { return poll.frames() > 10; }, 10s));

  room.relay.pause();  // nothing moves either way, nothing is closed
  ASSERT_TRUE(eventually([&] { return reported(room.host, castbay_status_reconnecting) == 1; }, 30s));
  std::this_thread::sleep_for(4s);  // ten seconds of blackhole in all
  // The network comes back without the old connection, which the server
  // then lets go; the next attempt publishes again.
  room.relay.cut();
  room.relay.resume();
  ASSERT_TRUE(eventually([&] { return reported(room.host, castbay_status_reconnected) == 1; }, 30s));
  EXPECT_TRUE(is_refusal(room.host.statuses().front()));
  EXPECT_EQ(reported(room.host, castbay_status_gave_up), 0);
  // A link that carries nothing is an outage, never congestion.
  EXPECT_EQ(reported(room.host, castbay_status_congested), 0);
}

TEST(reconnect, a_stream_refused_on_its_return_backs_off_and_gives_up_at_the_limit) {
  lrk::test::http_gate gate(1);  // the first publish only
  publisher_rig rig;
  lrk::test::rtmp_server server(
      lrk::test::rtmp_server::with_directives{"on_publish " + gate.url() + ";"});
  lrk::test::tcp_relay relay(server.port());
  const media_plan plan = small_room();
  configure(rig.publisher, plan);
  rig.publisher.set_reconnect_limit(13s);
  ASSERT_EQ(rig.publisher.open_device(relay.rtmp_url("room").c_str()), 0);
  poll_stand_in poll(rig.publisher, plan);
  ASSERT_TRUE(eventually([&] { return poll.frames() > 10; }, 10s));

  relay.cut();
  ASSERT_TRUE(eventually([&] { return reported(rig.host, castbay_status_gave_up) == 1; }, 40s));
  poll.stop();
  const std::vector<int> statuses = rig.host.statuses();
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_TRUE(is_refusal(statuses[0]));
  EXPECT_EQ(statuses[1], castbay_status_reconnecting);
  EXPECT_EQ(statuses[2], castbay_status_gave_up);
  EXPECT_GT(gate.requests(), 2) << "the server was asked again";

  // Half a second at first, then each wait longer than the one before.
  const std::vector<long long> waits = attempt_waits(rig.host);
  ASSERT_GE(waits.size(), 3u);
  EXPECT_EQ(waits.front(), 500);
  EXPECT_GT(waits.back(), 500);
  EXPECT_TRUE(std::is_sorted(waits.begin(), waits.end()));
  EXPECT_LT(close_took(rig.publisher), publish_close_timeout);
}

struct close_case {
  const char* name;
  // Brings the outage into the state the close meets; true when reached.
  bool (*arrange)(relayed_room&);
};

void PrintTo(const close_case& c, std::ostream* out) { *out << c.name; }

class closing_offline : public ::testing::TestWithParam<close_case> {};

TEST_P(closing_offline, returns_within_its_bound_and_then_says_nothing) {
  relayed_room room;
  ASSERT_EQ(room.open(), 0);
  poll_stand_in poll(room.publisher, room.plan_);
  ASSERT_TRUE(eventually([&] { return poll.frames() > 10; }, 10s));
  ASSERT_TRUE(GetParam().arrange(room));

  poll.stop();  // the manager stops its poll thread first
  EXPECT_LT(close_took(room.publisher), publish_close_timeout);
  const std::size_t lines = room.host.lines().size();
  const std::size_t statuses = room.host.statuses().size();
  std::this_thread::sleep_for(1500ms);
  room.publisher.poll_pass();
  EXPECT_EQ(room.host.lines().size(), lines);
  EXPECT_EQ(room.host.statuses().size(), statuses);
}

INSTANTIATE_TEST_SUITE_P(
    states, closing_offline,
    ::testing::Values(
        close_case{"in_a_wait",
                   [](relayed_room& room) {
                     // A server that is down refuses at once: the reconnector
                     // spends its time waiting.
                     room.relay.refuse(true);
                     room.relay.cut();
                     return eventually([&] { return attempt_waits(room.host).size() >= 2; }, 30s);
                   }},
        close_case{"in_an_attempt",
                   [](relayed_room& room) {
                     // A server that takes the connection and never answers
                     // the handshake: the attempt blocks until cut.
                     room.relay.pause();
                     room.relay.cut();
                     const int before = room.relay.accepted();
                     return eventually([&] { return room.relay.accepted() > before; }, 30s);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(reconnect, twenty_outages_leave_open_files_and_threads_as_they_were) {
  relayed_room room;
  ASSERT_EQ(room.open(), 0);
  poll_stand_in poll(room.publisher, room.plan_);
  ASSERT_TRUE(eventually([&] { return poll.frames() > 10; }, 10s));
  const process_footprint before = footprint();
  for (int outage = 1; outage <= 20; ++outage) {
    room.relay.cut();
    ASSERT_TRUE(eventually([&] { return reported(room.host, castbay_status_reconnected) == outage; }, 30s))
        << "outage " << outage;
    // Each connection outlives a relapse, so the next cut is an outage of its own.
    std::this_thread::sleep_for(reconnector::relapse_window + 300ms);
  }
  const process_footprint after = footprint();
  EXPECT_EQ(after.open_files, before.open_files);
  EXPECT_EQ(after.threads, before.threads);
  EXPECT_EQ(reported(room.host, castbay_status_reconnecting), 20);
  // Every outage began its own timetable.
  long long firsts = 0;
  for (const log_line& line : room.host.lines())
    firsts += line.text.rfind("reconnecting to the server: attempt 1 ", 0) == 0;
  EXPECT_EQ(firsts, 20);
}

// The host drags a quality slider without end (the video encoder re-opened
// every few ms on the host's thread) while the poll thread takes over the
// connections that twenty outages bring back. A ThreadSanitizer run
// reports any state the two threads share without a lock.
TEST(reconnect, quality_changes_through_twenty_outages_share_no_state_unguarded) {
  relayed_room room;
  ASSERT_EQ(room.open(), 0);
  poll_stand_in poll(room.publisher, room.plan_);
  ASSERT_TRUE(eventually([&] { return poll.frames() > 10; }, 10s));

  std::atomic<bool> dragging{true};
  std::atomic<int> changes{0};
  std::thread host([&] {
    const media_plan& plan = room.plan_;
    for (int step = 0; dragging; ++step) {
      room.publisher.set_video_param(150'000 + (step % 3) * 100'000, plan.width, plan.height,
                                     plan.pix_fmt, 30, plan.width, plan.height);
      room.publisher.reopen_video();
      ++changes;
      std::this_thread::sleep_for(3ms);
    }
  });
  int came_back = 0;
  for (int outage = 1; outage <= 20; ++outage) {
    room.relay.cut();
    if (!eventually([&] { return reported(room.host, castbay_status_reconnected) == outage; }, 60s))
      break;
    came_back = outage;
    // A few pictures on the new connection while the encoder keeps changing.
    const int resumed_at = poll.frames();
    if (!eventually([&] { return poll.frames() > resumed_at + 3; }, 10s)) break;
  }
  dragging = false;
  host.join();
  poll.stop();
  EXPECT_EQ(came_back, 20);
  EXPECT_GT(changes.load(), 20);
  EXPECT_EQ(reported(room.host, castbay_status_gave_up), 0);
  EXPECT_LT(close_took(room.publisher), publish_close_timeout);
}

// A server that takes every new connection and its header and drops it at
// its first media packets: each return is lost again at once. It is all one
// outage, whose clock and backoff go on until the limit ends it.
TEST(reconnect, a_return_lost_again_at_once_continues_the_outage_up_to_its_limit) {
  relayed_room room;
  room.publisher.set_reconnect_limit(13s);
  ASSERT_EQ(room.open(), 0);
  poll_stand_in poll(room.publisher, room.plan_);
  ASSERT_TRUE(eventually([&] { return poll.frames() > 10; }, 10s));

  int cuts = 0;
  const bool gave_up = eventually(
      [&] {
        if (reported(room.host, castbay_status_gave_up) > 0) return true;
        // The first connection, then each one that comes back.
        if (reported(room.host, castbay_status_reconnected) == cuts) {
          room.relay.cut();
          ++cuts;
        }
        return false;
      },
      60s);
  poll.stop();
  ASSERT_TRUE(gave_up) << "came back " << cuts - 1 << " times and never gave up";
  EXPECT_GE(cuts, 3) << "the server let the room back in";
  const std::vector<int> statuses = room.host.statuses();
  EXPECT_TRUE(is_refusal(statuses.front()));
  EXPECT_EQ(statuses.back(), castbay_status_gave_up);
  EXPECT_EQ(reported(room.host, castbay_status_gave_up), 1);

  // One timetable across the returns: attempts numbered on from the first
  // (attempt_waits checks), half a second at first, then longer.
  const std::vector<long long> waits = attempt_waits(room.host);
  ASSERT_GE(waits.size(), static_cast<std::size_t>(cuts - 1));  // one for each return at least
  EXPECT_EQ(waits.front(), 500);
  EXPECT_GT(waits.back(), 500);
  EXPECT_TRUE(std::is_sorted(waits.begin(), waits.end()));
  EXPECT_LT(close_took(room.publisher), publish_close_timeout);
}

// A camera whose pictures come 300 ms behind the sound captured with them,
// published at low latency: a connection's first packet is then sound, and
// a key frame older than it is let go unwritten. The pictures of every
// connection, the first and the one after an outage, still start at a key
// frame that was written.
TEST(reconnect, pictures_behind_their_sound_start_each_connection_at_a_written_key_frame) {
  media_plan plan = small_room();
  plan.low_latency = true;
  plan.sample_rate = 96000;  // a sound buffer (2048 samples) goes before every picture
  // The server passes every picture on as it came, not from a key frame on,
  // so the reader sees what each connection began with.
  relayed_room room(plan, "wait_key off;");
  // The reader plays before the room starts, straight from the server.
  lrk::test::tcp_relay reader_relay(room.server.port());
  rtmp_subscriber reader(reader_relay.rtmp_url("room"));
  ASSERT_TRUE(reader_relay.wait_for_server_text("NetStream.Play.Start", 10s));

  ASSERT_EQ(room.open(), 0);
  poll_stand_in poll(room.publisher, room.plan_,
                     [](int, std::int64_t planned) { return planned - 300; });
  ASSERT_TRUE(eventually([&] { return poll.frames() > 30; }, 10s));
  room.relay.cut();
  ASSERT_TRUE(eventually([&] { return reported(room.host, castbay_status_reconnected) == 1; }, 30s));
  const int resumed_at = poll.frames();
  ASSERT_TRUE(eventually([&] { return poll.frames() > resumed_at + 40; }, 10s));
  poll.stop();
  const media_readback media = reader.finish(100000, 3s, 10s);

  // Each connection's first picture: the first of all, and the first after
  // the outage's gap in the times (the pictures are 33 ms apart otherwise).
  const std::vector<const read_packet*> video = media.of(AVMEDIA_TYPE_VIDEO);
  ASSERT_GT(video.size(), 40u);
  std::vector<std::int64_t> ms;
  for (const read_packet* p : video)
    ms.push_back(av_rescale_q(p->packet->dts, p->time_base, AVRational{1, 1000}));
  std::vector<std::size_t> firsts{0};
  for (std::size_t i = 1; i < ms.size(); ++i)
    if (ms[i] - ms[i - 1] > 250) firsts.push_back(i);
  ASSERT_EQ(firsts.size(), 2u) << "one outage";
  for (std::size_t at : firsts)
    EXPECT_TRUE(video[at]->packet->flags & AV_PKT_FLAG_KEY) << "picture " << at << " at " << ms[at] << " ms";
}

}  // namespace
