// Rooms through a server chain: hosted to an origin, watched from an edge
// that pulls the stream from it, by one player and by eight at once.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "live_room.h"

using namespace capture_test;
using namespace std::chrono_literals;

namespace {

// A 320x240 room with 44.1 kHz stereo from the built-in devices, hosted to
// the origin, and the edge it is watched from.
struct edge_room : live_room {
  lrk::test::rtmp_server edge{lrk::test::rtmp_server::edge_of{server}};

  explicit edge_room(const std::string& stream) {
    manager.set_video_param(320, 240, 30);
    manager.set_audio_param(44100, 16, 2, 64000);
    open_result = open(stream);
    edge_url = edge.url(stream);
  }
  int open_result;
  std::string edge_url;
};

TEST(edge_room, plays_the_origins_room_upright_and_in_tune) {
  edge_room room("chain");
  ASSERT_EQ(room.open_result, castbay_room_ok);
  ASSERT_TRUE(eventually([&] { return !room.host.video_frame_sizes().empty(); }, 5s));

  room_player player;
  ASSERT_EQ(player.play(room.edge_url), vidlark_play_ok);
  ASSERT_TRUE(player.wait_for(45, 44100 * 2, 15s));
  expect_bars_and_tone(player, 320, 240);
}

TEST(edge_room, eight_players_in_one_process_all_get_pictures_and_sound) {
  edge_room room("fanout");
  ASSERT_EQ(room.open_result, castbay_room_ok);
  ASSERT_TRUE(eventually([&] { return !room.host.video_frame_sizes().empty(); }, 5s));

  std::vector<std::unique_ptr<room_player>> players;
  for (int i = 0; i < 8; ++i) {
    players.push_back(std::make_unique<room_player>());
    ASSERT_EQ(players.back()->play(room.edge_url), vidlark_play_ok) << "player " << i;
  }
  for (std::size_t i = 0; i < players.size(); ++i) {
    SCOPED_TRACE("player " + std::to_string(i));
    ASSERT_TRUE(players[i]->wait_for(30, 44100, 20s));
    expect_bars_and_tone(*players[i], 320, 240);
  }
}

}  // namespace
