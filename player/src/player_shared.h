// State that outlives a single playback and that worker threads reach
// through shared ownership, so a thread that outlives stop() never touches
// a destroyed player.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

#include "common/thread_launch.h"
#include "connection/tls_trust.h"
#include "host_callback.h"

struct player_shared {
  explicit player_shared(lrk::thread_launcher make_threads) : launch(std::move(make_threads)) {}
  host_callback host;
  const lrk::thread_launcher launch;  // makes each playback's worker threads
  std::atomic<bool> audio_muted{false};
  std::atomic<int> latency_target{0};  // ms; 0: live-edge mode off
  lrk::tls_trust_setting tls_trust;     // read at each play()
};

// Sound buffers one playback delivered and the host has not yet
// acknowledged; may go negative. Every playback has its own, so a worker
// that outlived its join cannot close the next playback's gate.
struct sound_gate {
  std::atomic<int32_t> outstanding{0};
};

// The counters of one playback, read and written by the host as a group.
struct playback_counters {
  std::mutex mutex;  // guards the three fields
  std::uint64_t video_bytes = 0;
  std::uint64_t audio_bytes = 0;
  std::uint64_t video_frames = 0;
};
