// The machine's own cameras (V4L2) and microphones (PulseAudio sources,
// which PipeWire's pulse server serves too, monitors included), found by
// GStreamer's device providers.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture_platform.h"

namespace capture_platform::gstreamer {

// Bounds each probe of a device provider.
inline constexpr std::chrono::milliseconds device_probe_timeout{2000};

// What a provider reported of one device.
struct found_device {
  std::string name;  // the provider's own name: a V4L2 node or a PulseAudio source
  std::string friendly;
  std::string caps;
};

// Asks the devices of a category of the sound server `server` (cameras:
// empty). Runs on a thread of its own: it may block for as long as the
// server does.
using device_probe =
    std::function<std::vector<found_device>(device_category category, const std::string& server)>;

// GStreamer's device providers: the probe machine_devices() runs unless
// given another (tests wrap it to hold it back).
std::vector<found_device> device_provider_probe(device_category category, const std::string& server);

// The devices of a category, paths "v4l2:/dev/videoN" and "pulse:<source
// name>". Lookups of a category and sound server that come while its probe
// runs share that probe: each waits for its result within its own `bound`.
// A probe that has not answered within the bound of the lookup that started
// it (a sound server that hangs) gives every lookup of that server nothing,
// and is not asked again until it has returned; GStreamer's provider serves
// one probe at a time, so another server's probe waits behind it, its
// lookups ending at their bounds.
std::vector<std::shared_ptr<i_device_moniker>> machine_devices(device_category category,
                                                               std::chrono::milliseconds bound);
// The same with another probe in place of GStreamer's device providers
// (tests: a slow or hanging one). A lookup that comes while a probe of its
// category and server runs shares that one, whichever function it runs.
std::vector<std::shared_ptr<i_device_moniker>> machine_devices(device_category category,
                                                               std::chrono::milliseconds bound,
                                                               const device_probe& probe);

}  // namespace capture_platform::gstreamer
