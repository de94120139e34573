// A system without threads to give: play() fails with its own code and
// leaves nothing running, and the same player plays once threads are back.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "common/process_footprint.h"
#include "player_host.h"
#include "rtmp_player.h"
#include "rtmp_server.h"
#include "stream_feeder.h"
#include "temp_dir.h"
#include "thread_refusals.h"

namespace lrk::test {
namespace {

using namespace std::chrono_literals;

struct case_ {
  const char* name;
  int failing;  // which thread is refused: 1 the poll thread, 2 the play thread
};

class player_without_threads : public ::testing::TestWithParam<case_> {};

TEST_P(player_without_threads, fails_with_its_own_code_and_plays_once_threads_are_back) {
  temp_dir dir;
  rtmp_server server;
  stream_feeder feeder(server.url("room"), streams::bars_with_tone(), dir.file("feed.log"));
  std::this_thread::sleep_for(1500ms);

  const thread_refusals refusals(GetParam().failing, 1);
  auto record = std::make_shared<host_record>();
  auto player = std::make_unique<rtmp_player>(refusals);
  auto* host = new recording_host(record);
  host->attach(player.get());
  player->set_callback(host);

  // A sanitizer's run time starts a thread of its own with the process's
  // first: let that happen before counting.
  std::thread([] {}).join();
  const int threads_before = lrk::footprint().threads;
  EXPECT_EQ(player->play(server.url("room").c_str()), vidlark_play_no_thread);
  EXPECT_EQ(refusals.calls(), GetParam().failing);
  EXPECT_EQ(lrk::footprint().threads, threads_before) << "a thread of the failed playback is left";
  EXPECT_EQ(player->is_ended(), 1);
  EXPECT_EQ(player->stop(), 0);
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(record->has_log("cannot start the playback threads!"));
  EXPECT_FALSE(record->has_log("rtmp reciever start!"));
  record->read([&] {
    EXPECT_TRUE(record->statuses.empty()) << "the failed playback reported a status";
    EXPECT_EQ(record->pictures, 0u);
    EXPECT_EQ(record->sound_buffers, 0u);
    return 0;
  });

  ASSERT_EQ(player->play(server.url("room").c_str()), vidlark_play_ok);
  EXPECT_TRUE(record->wait_for([&] { return record->pictures >= 10 && record->sound_buffers >= 10; }, 20s));
  EXPECT_EQ(player->stop(), 0);
  player->release_callback();
}

INSTANTIATE_TEST_SUITE_P(refused, player_without_threads,
                         ::testing::Values(case_{"poll_thread", 1}, case_{"play_thread", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lrk::test
