#include "platform/gstreamer/device_discovery.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/sound_server.h"
#include "platform/gstreamer/gst_device_moniker.h"
#include "platform/gstreamer/gst_holders.h"
#include "platform/gstreamer/gst_runtime.h"
#include "platform/gstreamer/shared_probe.h"

namespace capture_platform::gstreamer {
namespace {

// One provider of one category: which devices it gives and how ours are named.
struct provider_role {
  const char* provider;
  const char* device_class;
  const char* wanted_caps;
  const char* name_property;
  const char* path_prefix;
};
constexpr provider_role camera_role{"v4l2deviceprovider", "Video/Source", "video/x-raw; image/jpeg",
                                    "device-path", "v4l2:"};
constexpr provider_role microphone_role{"pulsedeviceprovider", "Audio/Source", "audio/x-raw",
                                        "internal-name", "pulse:"};

// The probe in flight of each category and sound server, shared by the
// lookups of both that come while it runs: a lookup of one server must not
// take another's sources.
shared_probe<std::pair<device_category, std::string>, std::vector<found_device>> probes;

// GStreamer keeps one provider object per provider for the whole process, so
// probes of two servers cannot run on it at once: the second one's server
// would replace the first's, and its start would join the running one. One
// probe of a provider at a time, then; a probe waiting here behind a server
// that hangs still ends its callers' waits at their bounds.
std::mutex camera_provider_lock;
std::mutex microphone_provider_lock;

std::string string_property(GObject* object, const char* name) {
  if (!g_object_class_find_property(G_OBJECT_GET_CLASS(object), name)) return {};
  gchar* value = nullptr;
  g_object_get(object, name, &value, nullptr);
  return take_string(value);
}

// The probe of a category of `server`, bounded and shared with the lookups
// of both that come while it runs.
std::vector<found_device> bounded_probe(device_category category, const std::string& server,
                                        std::chrono::milliseconds bound,
                                        const device_probe& probe) {
  return probes.run({category, server}, [probe, category, server] { return probe(category, server); },
                    bound);
}

}  // namespace

// Runs on a thread of its own: a provider may block for as long as its
// server does.
std::vector<found_device> device_provider_probe(device_category category, const std::string& server) {
  const bool camera = category == device_category::video_input;
  const provider_role& role = camera ? camera_role : microphone_role;
  std::lock_guard one_at_a_time(camera ? camera_provider_lock : microphone_provider_lock);
  std::vector<found_device> found;
  gst_object_ptr<GstDeviceProvider> provider(gst_device_provider_factory_get_by_name(role.provider));
  if (!provider) return found;
  // Named outright, so that the sound library never looks for (or starts)
  // a server of its own choosing.
  if (!server.empty()) g_object_set(provider.get(), "server", server.c_str(), nullptr);
  // Started and stopped rather than probed: the pulse provider's probe
  // never releases its connection.
  if (!gst_device_provider_start(provider.get())) return found;
  gst_device_list_ptr devices(gst_device_provider_get_devices(provider.get()));
  gst_device_provider_stop(provider.get());
  gst_caps_ptr wanted(gst_caps_from_string(role.wanted_caps));
  for (GList* item = devices.get(); item; item = item->next) {
    GstDevice* device = GST_DEVICE(item->data);
    if (!gst_device_has_classes(device, role.device_class)) continue;
    gst_caps_ptr caps(gst_device_get_caps(device));
    if (!caps || !gst_caps_can_intersect(caps.get(), wanted.get())) continue;
    found_device entry{string_property(G_OBJECT(device), role.name_property),
                       take_string(gst_device_get_display_name(device)),
                       take_string(gst_caps_to_string(caps.get()))};
    if (!entry.name.empty()) found.push_back(std::move(entry));
  }
  return found;
}

std::vector<std::shared_ptr<i_device_moniker>> machine_devices(device_category category,
                                                               std::chrono::milliseconds bound) {
  return machine_devices(category, bound, device_provider_probe);
}

std::vector<std::shared_ptr<i_device_moniker>> machine_devices(device_category category,
                                                               std::chrono::milliseconds bound,
                                                               const device_probe& probe) {
  std::vector<std::shared_ptr<i_device_moniker>> monikers;
  if (!ensure_gstreamer()) return monikers;
  if (category == device_category::video_input) {
    for (auto& device : bounded_probe(category, {}, bound, probe)) {
      element_spec element{"v4l2src", {{"device", device.name}}};
      monikers.push_back(std::make_shared<gst_device_moniker>(
          camera_role.path_prefix + device.name, device.friendly,
          [element, caps = device.caps] { return make_camera_source(element, caps); }));
    }
    return monikers;
  }
  // No server, or PULSE_SERVER names a local socket that is not there:
  // nothing to ask (and GStreamer's probe of a server it cannot reach
  // leaks its connection).
  const std::string server = lrk::pulse_server_address();
  if (server.empty()) return monikers;
  for (auto& device : bounded_probe(category, server, bound, probe)) {
    element_spec element{"pulsesrc",
                         {{"device", device.name}, {"server", server}, {"client-name", "castbay"}}};
    monikers.push_back(std::make_shared<gst_device_moniker>(
        microphone_role.path_prefix + device.name, device.friendly, [element, caps = device.caps] {
          return make_microphone_source(element, caps, buffer_size_control::block_size);
        }));
  }
  return monikers;
}

}  // namespace capture_platform::gstreamer
