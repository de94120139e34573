// Lip sync of a low-latency room from the built-in devices through a real
// nginx to vidlark at the live edge: the picture the watcher is handed was
// captured when the sound handed over with it was. The camera draws each
// picture's capture time into it; the microphone marks its tone at known
// moments of the same clock (examples/common/lip_sync reads both).
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "lip_sync.h"
#include "live_room.h"

using namespace capture_test;
using namespace std::chrono_literals;

namespace {

constexpr int rate = 44100;
constexpr int fps = 30;

// Hands what the player delivers to the lip-sync reader, and acknowledges
// every sound buffer at once.
class lip_sync_watcher final : public i_live_player_callback {
 public:
  explicit lip_sync_watcher(lip_sync& reader) : reader_(reader) {}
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
  int width_ = 0;  // play thread (poll thread before the first picture)
  int height_ = 0;
};

TEST(lip_sync_room, a_low_latency_room_delivers_each_picture_with_the_sound_captured_with_it) {
  live_room room;
  room.manager.set_video_param(320, 240, fps);
  room.manager.set_audio_param(rate, 16, 2, 64000);
  ASSERT_EQ(room.manager.set_low_latency(true), 0);
  ASSERT_EQ(room.open("lips"), castbay_room_ok);

  lip_sync reader;
  i_live_player* player = create_vidlark();
  auto* watcher = new lip_sync_watcher(reader);
  watcher->attach(player);
  player->set_callback(watcher);
  ASSERT_EQ(player->set_latency_target(300), 0);
  ASSERT_EQ(player->play(room.url().c_str()), vidlark_play_ok);
  // Two seconds of pictures whose capture times and sound both read.
  const bool enough = eventually([&] { return reader.summary().read >= 2u * fps; }, 12s);
  player->stop();
  free_vidlark(player);
  delete player;
  ASSERT_TRUE(enough) << lip_sync::describe(reader.summary());

  // vidlark hands a picture over once the sound it delivered is 50 ms past
  // it, a whole sound buffer at a time: at the handover the sound has
  // moved on by that much. Pictures stamped 100 ms late (the default
  // stamping) come a sound buffer or more after that.
  constexpr double player_sound_lead_ms = 50;
  const std::vector<double> offsets = reader.offsets_ms();
  std::printf("[ measured ] %s\n", lip_sync::describe(reader.summary()).c_str());
  // The first picture is shown as soon as it is decoded, with nothing to
  // follow yet; from the second on they follow the sound.
  int off = 0;
  for (std::size_t i = 1; i < offsets.size(); ++i)
    off += std::abs(offsets[i] + player_sound_lead_ms) > 1000.0 / fps;
  EXPECT_EQ(off, 0) << "of " << offsets.size() - 1 << " pictures: "
                    << lip_sync::describe(reader.summary());
}

}  // namespace
