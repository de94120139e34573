// lip_watch: plays a room with vidlark for a given time, handing every
// picture and sound buffer to the lip-sync reader (sound acknowledged as
// soon as it is delivered), and prints how far each picture's capture time
// lay from that of the sound delivered with it. The room must come from
// castbay's test camera and test-tone microphone.
//
//   lip_watch URL SECONDS [LATENCY_MS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "lip_sync.h"
#include "vidlark/live_player.h"

namespace {

class lip_watcher final : public i_live_player_callback {
 public:
  explicit lip_watcher(lip_sync& reader) : reader_(reader) {}
  void attach(i_live_player* player) { player_ = player; }
  void on_video_format(int width, int height, int) override {
    width_ = width;
    height_ = height;
  }
  void on_audio_format(int channels, int sample_rate, int) override {
    reader_.on_audio_format(channels, sample_rate);
  }
  void on_video_frame(unsigned char* data, int) override {
    reader_.on_bottom_up_picture(data, width_, height_);
  }
  int on_audio_frame(unsigned char* data, int size) override {
    reader_.on_sound(data, size);
    player_->audio_buffer_done(0);
    return 0;
  }
  void on_log(int, std::string, ...) override {}
  void on_status(int) override {}
  void clean() override {}

 private:
  lip_sync& reader_;
  i_live_player* player_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: lip_watch URL SECONDS [LATENCY_MS]\n");
    return 2;
  }
  lip_sync reader;
  i_live_player* player = create_vidlark();
  auto* watcher = new lip_watcher(reader);
  watcher->attach(player);
  player->set_callback(watcher);
  if (argc == 4 && player->set_latency_target(std::atoi(argv[3])) != 0) {
    std::fprintf(stderr, "lip_watch: latency target refused\n");
    return 2;
  }
  if (player->play(argv[1]) != vidlark_play_ok) {
    std::fprintf(stderr, "lip_watch: cannot play the room\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
  player->stop();
  free_vidlark(player);
  delete player;
  std::printf("lip sync: %s\n", lip_sync::describe(reader.summary()).c_str());
  return 0;
}
