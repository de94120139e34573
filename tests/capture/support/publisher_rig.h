// The publisher alone, built the way the manager builds it: with the host's
// events (a recording host) and the room's sound switch.
#pragma once

#include <atomic>

#include "host_events.h"
#include "publish/rtmp_publisher.h"
#include "recording_callback.h"

namespace capture_test {

struct publisher_rig {
  recording_callback host;
  host_events events;
  std::atomic<bool> audio_enabled{true};
  rtmp_publisher publisher{events, audio_enabled};

  publisher_rig() { events.set(&host); }
};

}  // namespace capture_test
