/*
 * Builds the fake capture fixture: a scripted platform listing two cameras and a microphone with
 * fixed format lists, a publish target that keeps the settings it is given and counts writes, and
 * a struct owning both capture devices over one platform, one host_events relay and one target.
 * The devices are built in the member initialisers, and only after that is the relay pointed at
 * the recording host. Teardown calls release_stops on the platform before stopping each device.
 * Helpers fetch a running graph or throw, and take a slice of the level-0 formats the host logged.
 */
#include "fake_devices.h"

#include <stdexcept>

namespace capture_test {

using namespace capture_platform;

// Two YUY2 sizes and one RGB24 type at the larger size; all three share the same last argument.
std::vector<media_type> camera_formats() {
  return {make_video_type(media_subtype::yuy2, 320, 240, 333333),
          make_video_type(media_subtype::yuy2, 640, 480, 333333),
          make_video_type(media_subtype::rgb24, 640, 480, 333333)};
}

std::vector<media_type> microphone_formats() {
  // Order matters: the 2-channel 44100 Hz 16-bit type comes first, and each later one differs from
  // it in a single setting: channels, then rate, then bit depth.
  return {make_pcm_type(2, 44100, 16), make_pcm_type(1, 44100, 16), make_pcm_type(2, 48000, 16),
          make_pcm_type(2, 44100, 8)};
}

std::shared_ptr<scripted::scripted_platform> make_fake_platform() {
  auto platform = std::make_shared<scripted::scripted_platform>();
  // Both cameras offer the same format list and differ only in path and name.
  platform->add_device(device_category::video_input, {camera_path, L"Fake Camera", camera_formats()});
  platform->add_device(device_category::video_input,
                       {second_camera_path, L"Second Fake Camera", camera_formats()});
  platform->add_device(device_category::audio_input,
                       {microphone_path, L"Fake Microphone", microphone_formats()});
  return platform;
}

// The last two parameters (destination size) are ignored, so video_param holds five values.
void counting_target::set_video_param(int bit_rate, int src_width, int src_height,
                                      int src_pix_fmt, int fps, int, int) {
  std::lock_guard lock(lock_);
  video_param_ = {bit_rate, src_width, src_height, src_pix_fmt, fps};
}

void counting_target::set_audio_param(int sample_rate, int sample_fmt, int channels,
                                      int bit_rate) {
  std::lock_guard lock(lock_);
  audio_param_ = {sample_rate, sample_fmt, channels, bit_rate};
}

// Counters are atomic, so capture threads can write without taking lock_ and do not contend with
// the parameter getters.
int counting_target::write_video(const sample_bytes_ptr&, int, std::int64_t) {
  ++video_writes_;
  return 0;
}

int counting_target::write_audio(const sample_bytes_ptr&, int, std::int64_t, int* leftover) {
  ++audio_writes_;
  // Reports every byte as consumed, so no leftover is carried.
  if (leftover) *leftover = 0;
  return 0;
}

// Returns a copy taken under the lock; it is empty until set_video_param has been called.
std::vector<int> counting_target::video_param() const {
  std::lock_guard lock(lock_);
  return video_param_;
}

std::vector<int> counting_target::audio_param() const {
  std::lock_guard lock(lock_);
  return audio_param_;
}

// camera_ and microphone_ are declared after platform, host, events and target, so those members
// exist before the devices are given references to them.
fake_devices::fake_devices(std::shared_ptr<scripted::scripted_platform> on,
                           lrk::thread_launcher launch)
    : platform(std::move(on)),
      camera_(std::make_unique<video_capture>(platform, events, target, launch)),
      microphone_(std::make_unique<audio_capture>(platform, events, target, launch)) {
  events.set(&host);
}

// Members are destroyed in reverse order, so the devices go before the target, events and host
// they refer to.
fake_devices::~fake_devices() {
  platform->release_stops();
  camera_->stop_capture();
  microphone_->stop_capture();
}

scripted::graph_probe running_graph(scripted::scripted_platform& platform,
                                    device_category category) {
  std::optional<scripted::graph_probe> graph = platform.running_graph(category);
  // A missing graph becomes a runtime_error, so a test fails at this point instead of
  // dereferencing an empty optional.
  if (!graph) throw std::runtime_error("no running graph");
  return *graph;
}

scripted::graph_probe fake_devices::running(device_category category) {
  return running_graph(*platform, category);
}

// Example: with five formats logged and from = 3, the last two are returned; any from of 5 or more
// gives an empty vector.
std::vector<std::string> state_formats(const recording_callback& host, std::size_t from) {
  std::vector<std::string> all = host.formats(0);
  if (from >= all.size()) return {};
  return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
}

}  // namespace capture_test
