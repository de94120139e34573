// lip_watch: plays a room with vidlark for a given time, handing every
// picture and sound buffer to the lip-sync reader, with the sound played on
// a clock-paced sound card as watch_room plays it, and prints how far each
// picture's capture time lay from that of the sound delivered with it. The
// room must come from castbay's test camera and test-tone microphone.
//
//   lip_watch URL SECONDS [LATENCY_MS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "clock_sound_card.h"
#include "lip_sync.h"
#include "vidlark/live_player.h"

namespace {

class lip_watcher final : public i_live_player_callback {
 public:
  lip_watcher(lip_sync& reader, clock_sound_card& card) : reader_(reader), card_(card) {}
  void on_video_format(int width, int height, int) override {
    width_ = width;
    height_ = height;
  }
  void on_audio_format(int channels, int sample_rate, int) override {
    reader_.on_audio_format(channels, sample_rate);
    channels_ = channels;
    sample_rate_ = sample_rate;
  }
  void on_video_frame(unsigned char* data, int) override {
    reader_.on_bottom_up_picture(data, width_, height_);
  }
  int on_audio_frame(unsigned char* data, int size) override {
    reader_.on_sound(data, size);
    if (channels_ > 0) card_.play(size / 2 / channels_, sample_rate_);
    return 0;
  }
  void on_log(int, std::string, ...) override {}
  void on_status(int) override {}
  void clean() override {}

 private:
  lip_sync& reader_;
  clock_sound_card& card_;
  int width_ = 0;  // play thread (poll thread before the first picture)
  int height_ = 0;
  int channels_ = 0;
  int sample_rate_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: lip_watch URL SECONDS [LATENCY_MS]\n");
    return 2;
  }
  lip_sync reader;
  i_live_player* player = create_vidlark();
  // Each buffer is acknowledged once it has played; the card stops before
  // the player goes.
  auto card = std::make_unique<clock_sound_card>([player] { player->audio_buffer_done(0); });
  player->set_callback(new lip_watcher(reader, *card));
  if (argc == 4 && player->set_latency_target(std::atoi(argv[3])) != 0) {
    std::fprintf(stderr, "lip_watch: latency target refused\n");
    return 2;
  }
  if (player->play(argv[1]) != vidlark_play_ok) {
    std::fprintf(stderr, "lip_watch: cannot play the room\n");
    player->stop();
    card.reset();
    free_vidlark(player);
    delete player;
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
  player->stop();
  card.reset();
  free_vidlark(player);
  delete player;
  std::printf("lip sync: %s\n", lip_sync::describe(reader.summary()).c_str());
  return 0;
}
