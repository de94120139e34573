// A room from real capture devices to a real nginx RTMP server, and a
// vidlark player watching it, for end-to-end tests.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/process_footprint.h"
#include "eventually.h"
#include "manager/live_capture_manager.h"
#include "player_host.h"
#include "recording_callback.h"
#include "rtmp_server.h"
#include "vidlark/live_player.h"

namespace capture_test {

using lrk::test::eventually;

struct live_room {
  lrk::test::rtmp_server server;
  recording_callback host;
  live_capture_manager manager;  // the machine's platform: built-in and real devices

  // The built-in camera and microphone.
  live_room();
  ~live_room();
  // Hosts the room to a new stream of this server; host_room's result.
  int open(const std::string& stream);
  std::string url() const { return url_; }

 private:
  std::string url_;
};

// vidlark playing an address, recording what its host receives.
class room_player {
 public:
  // A host that records what it gets (with `options`), and the player's
  // latency target (0: the default pacing).
  explicit room_player(lrk::test::host_options options = {}, int latency_target_ms = 0);
  ~room_player();
  room_player(const room_player&) = delete;
  room_player& operator=(const room_player&) = delete;

  int play(const std::string& url);
  // Waits until the host got `pictures` pictures and `samples` sound frames.
  bool wait_for(std::uint64_t pictures, std::size_t samples, std::chrono::milliseconds limit);
  std::shared_ptr<lrk::test::host_record> record() const { return record_; }

 private:
  std::shared_ptr<lrk::test::host_record> record_;
  i_live_player* player_;
};

// The player's latest picture is `width` x `height` with the bars upright,
// and its sound carries the built-in microphone's 1 kHz tone.
void expect_bars_and_tone(const room_player& player, int width, int height);

// The SMPTE bars of the top half, left to right, as the player delivers them.
extern const lrk::test::rgb smpte_top_bars[7];
// Checks the colour bars of the top half in a bottom-up BGR24 picture.
void expect_bars_upright(const std::vector<unsigned char>& bgr_bottom_up, int width, int height);
// The same checks on a YUY2 picture, top row first.
void expect_yuy2_bars_upright(const std::vector<unsigned char>& yuy2, int width, int height);

// AddressSanitizer keeps freed memory in quarantine: resident memory then
// says nothing of what the libraries hold.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool resident_memory_is_meaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool resident_memory_is_meaningful = false;
#else
inline constexpr bool resident_memory_is_meaningful = true;
#endif
#else
inline constexpr bool resident_memory_is_meaningful = true;
#endif

// Threads, open files and resident memory of this process.
using lrk::footprint;
using lrk::process_footprint;

}  // namespace capture_test
