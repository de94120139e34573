// A host application that uses only what an installed prefix provides:
// a short preview from castbay's built-in camera, then a live room watched
// with vidlark until its first pictures arrive.
//
//   room_consumer rtmp://HOST[:PORT]/APP/STREAM
#include <castbay/live_av_capture.h>
#include <vidlark/live_player.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;
// Each call to wait_for_one() gets its own 10 s, once for the preview and once for the watch.
constexpr auto first_picture_limit = std::chrono::seconds(10);

// Counts every video frame into an atomic owned by the caller and ignores all other callbacks.
class preview_counter final : public i_live_av_capture_callback {
 public:
  explicit preview_counter(std::atomic<int>* frames) : frames_(frames) {}
  void on_video_format(int, int, int) override {}
  void on_audio_format(int, int, int) override {}
  void on_video_frame(unsigned char*, int) override { ++*frames_; }
  void on_audio_frame(unsigned char*, int) override {}
  void on_log(int, std::string, ...) override {}
  void on_status(int) override {}
  void clean() override {}

 private:
  std::atomic<int>* frames_;
};

// Counts only frames of exactly width x height x 3 bytes at the last announced format, e.g. 230400
// bytes for 320x240; until a format arrives both sizes are 0, so no frame of real pictures counts.
class picture_counter final : public i_live_player_callback {
 public:
  explicit picture_counter(std::atomic<int>* pictures) : pictures_(pictures) {}
  void on_video_format(int width, int height, int) override {
    width_ = width;
    height_ = height;
  }
  void on_audio_format(int, int, int) override {}
  void on_video_frame(unsigned char*, int size) override {
    if (size == width_ * height_ * 3) ++*pictures_;
  }
  int on_audio_frame(unsigned char*, int) override { return 0; }
  void on_log(int, std::string, ...) override {}
  void on_status(int) override {}
  void clean() override {}

 private:
  std::atomic<int> width_{0}, height_{0};
  std::atomic<int>* pictures_;
};

// Polls every 20 ms until something was counted or the limit passed; the count is read once more
// after the loop, so a frame counted at the deadline still gives true.
bool wait_for_one(const std::atomic<int>& count) {
  const auto deadline = clock_type::now() + first_picture_limit;
  while (count == 0 && clock_type::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return count > 0;
}

bool preview_built_in_camera() {
  std::atomic<int> frames{0};
  i_live_av_capture* manager = create_cap_manager();
  // The counter points at the local `frames`, so capture is stopped with unhost_room() before this
  // function returns.
  manager->set_callback(new preview_counter(&frames));  // free_cap_manager() destroys it
  manager->set_device_names(castbay_test_camera_path, L"");
  manager->set_video_param(320, 240, 25);
  manager->preview();
  const bool captured = wait_for_one(frames);
  manager->unhost_room();
  std::printf("castbay: %d preview frames from the built-in camera\n", frames.load());
  free_cap_manager(manager);
  delete manager;
  return captured;
}

bool watch_until_first_pictures(const char* url) {
  std::atomic<int> pictures{0};
  i_live_player* player = create_vidlark();
  // The counter points at the local `pictures`; stop() ends playback before the function returns.
  player->set_callback(new picture_counter(&pictures));  // free_vidlark() destroys it
  player->set_audio_muted(true);  // no sound card here: pictures follow their own clock
  const auto start = clock_type::now();
  const int played = player->play(url);
  // The wait only runs after a successful play(); a failed play gives false at once.
  const bool received = played == vidlark_play_ok && wait_for_one(pictures);
  // Measured from before play(), so the printed time includes connecting as well as waiting for
  // the first picture.
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start);
  player->stop();
  if (played != vidlark_play_ok)
    std::printf("vidlark: play failed with %d\n", played);
  else
    std::printf("vidlark: %d pictures, the first within %lld ms\n", pictures.load(),
                static_cast<long long>(waited.count()));
  free_vidlark(player);
  delete player;
  return received;
}

}  // namespace

// Exits 2 on wrong usage, 1 when either step failed and 0 when both succeeded; the watch runs even
// when the preview failed.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: room_consumer rtmp://HOST[:PORT]/APP/STREAM\n");
    return 2;
  }
  const bool previewed = preview_built_in_camera();
  const bool watched = watch_until_first_pictures(argv[1]);
  return previewed && watched ? 0 : 1;
}
