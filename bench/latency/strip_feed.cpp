// strip_feed: the pictures and tone of castbay's built-in test camera and
// microphone, captured by a preview (nothing published) and written raw to
// two FIFOs, so that the ffmpeg CLI can publish exactly what host_room
// publishes, capture-time strip included.
//
//   strip_feed VIDEO_FIFO AUDIO_FIFO WIDTH HEIGHT FPS SECONDS
//
// Video: packed YUY2 frames, audio: S16LE 44.1 kHz stereo. Frames captured
// before the reader has opened a FIFO are dropped.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "castbay/live_av_capture.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;
void on_interrupt(int) { interrupted = 1; }

// One FIFO, opened once its reader is there; writes block from then on.
class fifo_writer {
 public:
  explicit fifo_writer(std::string path) : path_(std::move(path)) {}
  ~fifo_writer() {
    if (fd_ >= 0) close(fd_);
  }
  void write_all(const unsigned char* data, int size) {
    if (broken_ || !opened()) return;
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, static_cast<size_t>(size));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        broken_ = true;
        return;
      }
      data += n;
      size -= static_cast<int>(n);
    }
    ++written_;
  }
  std::uint64_t written() const { return written_; }
  bool broken() const { return broken_; }

 private:
  bool opened() {
    if (fd_ >= 0) return true;
    fd_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK);  // fails (ENXIO) until a reader opens it
    if (fd_ < 0) return false;
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return true;
  }

  const std::string path_;
  int fd_ = -1;
  bool broken_ = false;
  std::atomic<std::uint64_t> written_{0};
};

class feed final : public i_live_av_capture_callback {
 public:
  feed(const char* video, const char* audio) : video_(video), audio_(audio) {}
  void on_video_format(int, int, int) override {}
  void on_audio_format(int, int, int) override {}
  void on_video_frame(unsigned char* data, int size) override { video_.write_all(data, size); }
  void on_audio_frame(unsigned char* data, int size) override { audio_.write_all(data, size); }
  void on_log(int, std::string, ...) override {}
  void on_status(int) override {}
  void clean() override {}

  fifo_writer video_;
  fifo_writer audio_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: strip_feed VIDEO_FIFO AUDIO_FIFO WIDTH HEIGHT FPS SECONDS\n");
    return 2;
  }
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
  std::signal(SIGPIPE, SIG_IGN);
  const double seconds = std::atof(argv[6]);

  i_live_av_capture* manager = create_cap_manager();
  auto* sink = new feed(argv[1], argv[2]);
  manager->set_callback(sink);
  manager->set_device_names(castbay_test_camera_path, castbay_test_microphone_path);
  manager->set_video_param(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  manager->set_audio_param(44100, 16, 2, 64000);
  manager->preview();
  const auto start = std::chrono::steady_clock::now();
  while (!interrupted && !sink->video_.broken() && !sink->audio_.broken() &&
         std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  manager->stop_preview();
  std::printf("frames written: %llu video, %llu audio\n",
              static_cast<unsigned long long>(sink->video_.written()),
              static_cast<unsigned long long>(sink->audio_.written()));
  free_cap_manager(manager);
  delete manager;
  return 0;
}
