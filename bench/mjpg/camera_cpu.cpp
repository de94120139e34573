// Captures one of the built-in cameras through the GStreamer platform for a
// while into a sink that makes the one copy a capture device makes of each
// frame, so that a process's CPU time is that of the capture alone:
//
//   camera_cpu pattern|jpeg|decoded WIDTH HEIGHT FPS SECONDS
//
//   pattern  the test-pattern camera's YUY2
//   jpeg     the MJPG camera's JPEG as it is (the pictures and their encoding)
//   decoded  the MJPG camera's JPEG decoded to YUY2 (all that, and decoding)
//
// Prints the frames delivered and their mean size; exits non-zero when the
// camera cannot run.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture_platform.h"
#include "platform/gstreamer/builtin_devices.h"
#include "platform/gstreamer/converted_modes.h"

namespace {

using namespace capture_platform;

class copying_sink : public i_sample_sink {
 public:
  bool check_media_type(const media_type&) override { return true; }
  void receive(const i_media_sample& sample) override {
    frame_.resize(static_cast<std::size_t>(sample.actual_data_length()));
    sample.copy_to(frame_.data());
    bytes_ += static_cast<long long>(frame_.size());
    ++frames_;
  }
  void device_failed(const std::string& reason) override {
    std::fprintf(stderr, "camera_cpu: the camera failed: %s\n", reason.c_str());
    failed_ = true;
  }
  long frames() const { return frames_; }
  long long bytes() const { return bytes_; }
  bool failed() const { return failed_; }

 private:
  std::vector<std::uint8_t> frame_;  // the streaming thread's only
  std::atomic<long> frames_{0};
  std::atomic<long long> bytes_{0};
  std::atomic<bool> failed_{false};
};

// The camera's capability of this layout and size, at `fps`.
bool choose(i_capture_source& camera, media_subtype layout, int width, int height, int fps) {
  int count = 0;
  if (camera.capability_count(&count) != ok) return false;
  for (int i = 0; i < count; ++i) {
    media_type type;
    if (camera.capability(i, &type) != ok || type.subtype != layout || type.width != width ||
        type.height != height)
      continue;
    type.avg_time_per_frame = 10000000 / fps;
    return camera.set_format(type) == ok;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: camera_cpu pattern|jpeg|decoded WIDTH HEIGHT FPS SECONDS\n");
    return 2;
  }
  const std::string what = argv[1];
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  const int fps = std::atoi(argv[4]);
  const int seconds = std::atoi(argv[5]);
  const bool pattern = what == "pattern";
  if ((!pattern && what != "jpeg" && what != "decoded") || width <= 0 || height <= 0 || fps <= 0 ||
      seconds <= 0) {
    std::fprintf(stderr, "camera_cpu: bad arguments\n");
    return 2;
  }
  std::shared_ptr<i_capture_source> camera = pattern ? gstreamer::make_test_pattern_camera()
                                                     : gstreamer::make_test_mjpg_camera();
  const media_subtype layout = what == "jpeg" ? media_subtype::mjpg : media_subtype::yuy2;
  if (!choose(*camera, layout, width, height, fps)) {
    std::fprintf(stderr, "camera_cpu: the camera has no %s at %dx%d\n", what.c_str(), width, height);
    return 1;
  }
  auto sink = std::make_shared<copying_sink>();
  std::unique_ptr<i_capture_graph> graph;
  if (make_system_platform()->create_graph(&graph) != ok) return 1;
  const bool running = graph->create_builder() == ok && graph->bind_builder() == ok &&
                       graph->add_source(camera) == ok && graph->query_media_control() == ok &&
                       graph->find_stream_config() == ok && graph->create_sink(sink) == ok &&
                       graph->add_sink() == ok && graph->connect() == ok && graph->run() == ok;
  if (!running) {
    std::fprintf(stderr, "camera_cpu: the graph did not run\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  graph->stop();
  const long frames = sink->frames();
  std::printf("%s %dx%d at %d fps: %ld frames in %d s, %.0f KiB each\n", what.c_str(), width,
              height, fps, frames, seconds,
              frames > 0 ? static_cast<double>(sink->bytes()) / frames / 1024.0 : 0.0);
  return sink->failed() ? 1 : 0;
}
