// The publisher's outages against a real nginx, fed the way the poll thread
// feeds it: a server that goes away and comes back, a silent blackhole, a
// server that refuses the stream once it is back, closing in the middle of
// a wait and of an attempt, and many outages in a row. What the host hears
// (statuses, attempt lines) and what a reader of the server receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "eventually.h"
#include "http_gate.h"
#include "live_room.h"
#include "media_readback.h"
#include "publish_feed.h"
#include "publisher_rig.h"
#include "rtmp_server.h"
#include "synthetic_media.h"
#include "tcp_relay.h"

using namespace capture_test;
using namespace std::chrono_literals;
using lrk::test::eventually;

namespace {

// Stands in for the capture poll thread: a frame (with its sound) every
// 33 ms, and a poll pass after each.
class poll_stand_in {
 public:
  poll_stand_in(rtmp_publisher& publisher, const media_plan& plan)
      : publisher_(publisher), feeder_(publisher, plan), thread_([this] { run(); }) {}
  ~poll_stand_in() { stop(); }

  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  int frames() const { return frames_; }

 private:
  void run() {
    while (running_) {
      feeder_.feed(1);
      publisher_.poll_pass();
      ++frames_;
      std::this_thread::sleep_for(33ms);
    }
  }

  rtmp_publisher& publisher_;
  media_feeder feeder_;
  std::atomic<bool> running_{true};
  std::atomic<int> frames_{0};
  std::thread thread_;
};

media_plan small_room() {
  media_plan plan;
  plan.width = 160;
  plan.height = 120;
  plan.video_bit_rate = 200'000;
  return plan;
}

// How many times `code` was reported.
int reported(const recording_callback& host, int code) {
  const std::vector<int> all = host.statuses();
  return static_cast<int>(std::count(all.begin(), all.end(), code));
}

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
  explicit relayed_room(media_plan plan = small_room())
      : relay(server.port()), plan_(plan) {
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

TEST(reconnect, fifty_outages_leave_open_files_and_threads_as_they_were) {
  relayed_room room;
  ASSERT_EQ(room.open(), 0);
  poll_stand_in poll(room.publisher, room.plan_);
  ASSERT_TRUE(eventually([&] { return poll.frames() > 10; }, 10s));
  const process_footprint before = footprint();
  for (int outage = 1; outage <= 50; ++outage) {
    room.relay.cut();
    ASSERT_TRUE(eventually([&] { return reported(room.host, castbay_status_reconnected) == outage; }, 30s))
        << "outage " << outage;
  }
  const process_footprint after = footprint();
  EXPECT_EQ(after.open_files, before.open_files);
  EXPECT_EQ(after.threads, before.threads);
  EXPECT_EQ(reported(room.host, castbay_status_reconnecting), 50);
}

}  // namespace
