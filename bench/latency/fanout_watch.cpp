// fanout_watch: N vidlark players in one process watching the same room,
// each with watch_room's host (sound played at a sound card's pace), for a
// given time; prints what each received.
//
//   fanout_watch URL PLAYERS SECONDS
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "room_watcher.h"
#include "vidlark/live_player.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fanout_watch URL PLAYERS SECONDS\n");
    return 2;
  }
  const int count = std::atoi(argv[2]);
  struct watching {
    i_live_player* player;
    room_watcher* watcher;  // owned by the player
  };
  std::vector<watching> players;
  for (int i = 0; i < count; ++i) {
    i_live_player* player = create_vidlark();
    auto* watcher = new room_watcher(false);
    watcher->attach(player);
    player->set_callback(watcher);
    players.push_back({player, watcher});
  }
  // play() connects and probes before it returns: all at once, so that every
  // player watches for the same time.
  std::atomic<int> failures{0};
  std::vector<std::thread> starts;
  for (const watching& w : players)
    starts.emplace_back([&failures, &w, url = argv[1]] {
      if (w.player->play(url) != vidlark_play_ok) ++failures;
    });
  for (std::thread& t : starts) t.join();
  std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[3])));
  for (std::size_t i = 0; i < players.size(); ++i) {
    players[i].player->stop();
    const watch_figures f = players[i].watcher->figures();
    std::printf("player %zu: %llu pictures, %llu sound buffers\n", i,
                static_cast<unsigned long long>(f.pictures),
                static_cast<unsigned long long>(f.sound_buffers));
    free_vidlark(players[i].player);
    delete players[i].player;
  }
  return failures ? 1 : 0;
}
