// Hosts and unhosts a room, runs and stops a preview, and plays and stops a
// live stream, each many times over in one process, as a host application
// would through a day of rooms; prints the process's open files, threads
// and resident memory before, after the first 50 cycles of each kind and
// after the last.
//
//   soak_cycles HOST_URL PLAY_URL [CYCLES]
//
// HOST_URL is where the rooms are published (from the built-in camera and
// microphone), PLAY_URL a live stream to play. Exit 0 when after the first
// 50 cycles of each kind open files and threads stayed the same and
// resident memory grew by no more than 5 MB; 1 when not; 2 when a cycle
// failed.
//
// Resident memory is shown as it is and once the C library has returned
// the memory it keeps freed (malloc_trim): the first swings by several MB
// from one cycle to the next with what the allocator's arenas happen to
// hold, the second is what the process really holds, and the target is
// judged on it.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <malloc.h>

#include "castbay/live_av_capture.h"
#include "common/process_footprint.h"
#include "vidlark/live_player.h"

namespace {

using namespace std::chrono_literals;

constexpr int settled_after = 50;
constexpr long resident_allowance_kb = 5 * 1024;

// Counts the pictures a library hands over; says nothing.
class room_counter final : public i_live_av_capture_callback {
 public:
  explicit room_counter(std::atomic<long>& pictures) : pictures_(pictures) {}
  void on_video_format(int, int, int) override {}
  void on_audio_format(int, int, int) override {}
  void on_video_frame(unsigned char*, int) override { ++pictures_; }
  void on_audio_frame(unsigned char*, int) override {}
  void on_log(int, std::string, ...) override {}
  void on_status(int) override {}
  void clean() override {}

 private:
  std::atomic<long>& pictures_;
};

class play_counter final : public i_live_player_callback {
 public:
  explicit play_counter(std::atomic<long>& pictures) : pictures_(pictures) {}
  void on_video_format(int, int, int) override {}
  void on_audio_format(int, int, int) override {}
  void on_video_frame(unsigned char*, int) override { ++pictures_; }
  int on_audio_frame(unsigned char*, int) override { return 0; }
  void on_log(int, std::string, ...) override {}
  void on_status(int) override {}
  void clean() override {}

 private:
  std::atomic<long>& pictures_;
};

// Waits until `pictures` reaches `target`; false after `limit`.
bool wait_for(const std::atomic<long>& pictures, long target, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (pictures < target) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// One cycle: starts (0 for success), waits for `more` pictures, stops.
bool one_cycle(const char* what, const std::function<int()>& start,
               const std::function<void()>& stop, const std::atomic<long>& pictures, long more) {
  const long target = pictures + more;
  const int result = start();
  const bool ok = result == 0 && wait_for(pictures, target, 20s);
  stop();
  if (result != 0) std::printf("  %s: %d\n", what, result);
  return ok;
}

struct measure {
  lrk::process_footprint held;  // resident memory once freed memory was returned
  long resident_kb = 0;         // as it was
};

// The footprint once threads that end on their own (a device's bounded
// stop) have ended.
measure settled_footprint() {
  std::this_thread::sleep_for(1s);
  measure m;
  m.resident_kb = lrk::footprint().resident_kb;
  malloc_trim(0);
  m.held = lrk::footprint();
  return m;
}

void print(const char* what, const measure& m) {
  std::printf("  %-14s open files %4d   threads %3d   resident %6.1f MB (%6.1f MB before trimming)\n",
              what, m.held.open_files, m.held.threads, m.held.resident_kb / 1024.0,
              m.resident_kb / 1024.0);
  std::fflush(stdout);
}

// Runs `cycles` cycles of one kind; false when one failed. Says whether
// the process held steady after the first ones.
bool soak(const char* kind, int cycles, const std::function<bool()>& cycle, bool* steady) {
  std::printf("%s: %d cycles\n", kind, cycles);
  const auto began = std::chrono::steady_clock::now();
  measure after_first;
  for (int i = 1; i <= cycles; ++i) {
    if (!cycle()) {
      std::printf("  cycle %d failed\n", i);
      return false;
    }
    if (i == settled_after) {
      after_first = settled_footprint();
      print("after 50", after_first);
    }
  }
  const measure last = settled_footprint();
  print(("after " + std::to_string(cycles)).c_str(), last);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const long grown_kb = last.held.resident_kb - after_first.held.resident_kb;
  const bool held = last.held.open_files == after_first.held.open_files &&
                    last.held.threads == after_first.held.threads && grown_kb <= resident_allowance_kb;
  std::printf("  since cycle 50: open files %+d, threads %+d, resident %+.1f MB (%+.1f MB before trimming): %s; %.1f s a cycle\n",
              last.held.open_files - after_first.held.open_files,
              last.held.threads - after_first.held.threads, grown_kb / 1024.0,
              (last.resident_kb - after_first.resident_kb) / 1024.0,
              held ? "within the target" : "OVER THE TARGET", seconds / cycles);
  *steady = *steady && held;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s HOST_URL PLAY_URL [CYCLES]\n", argv[0]);
    return 2;
  }
  const std::string host_url = argv[1];
  const std::string play_url = argv[2];
  const int cycles = argc > 3 ? std::atoi(argv[3]) : 200;
  if (cycles < settled_after) {
    std::fprintf(stderr, "soak_cycles: at least %d cycles\n", settled_after);
    return 2;
  }
  print("at the start", settled_footprint());

  std::atomic<long> room_pictures{0};
  i_live_av_capture* manager = create_cap_manager();
  manager->set_callback(new room_counter(room_pictures));
  manager->set_device_names(castbay_test_camera_path, castbay_test_microphone_path);
  manager->set_video_param(320, 240, 30);
  manager->set_audio_param(44100, 16, 2, 64000);

  std::atomic<long> played_pictures{0};
  i_live_player* player = create_vidlark();
  player->set_callback(new play_counter(played_pictures));
  // Nobody plays the sound, so nobody acknowledges it: pictures go by their own times.
  player->set_audio_muted(true);

  bool steady = true;
  const bool ran =
      soak("host_room / unhost_room", cycles,
           [&] {
             return one_cycle(
                 "host_room", [&] { return manager->host_room(host_url.c_str()); },
                 [&] { manager->unhost_room(); }, room_pictures, 5);
           },
           &steady) &&
      soak("preview / stop_preview", cycles,
           [&] {
             return one_cycle(
                 "preview",
                 [&] {
                   manager->preview();
                   return 0;
                 },
                 [&] { manager->stop_preview(); }, room_pictures, 3);
           },
           &steady) &&
      soak("play / stop", cycles,
           [&] {
             return one_cycle(
                 "play", [&] { return player->play(play_url.c_str()); }, [&] { player->stop(); },
                 played_pictures, 1);
           },
           &steady);

  free_vidlark(player);
  delete player;
  free_cap_manager(manager);
  delete manager;
  print("at the end", settled_footprint());
  if (!ran) return 2;
  return steady ? 0 : 1;
}
