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
#include <condition_variable>
#include <deque>
#include <mutex>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "castbay/live_av_capture.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;
void on_interrupt(int) { interrupted = 1; }

// One FIFO, written on a thread of its own from a bounded queue, so that a
// reader busy with the other FIFO never holds up the capture (the ffmpeg CLI
// opens and probes its inputs one after the other). Frames that come before
// the reader has opened the FIFO, or while the queue is full, are dropped.
class fifo_writer {
 public:
  fifo_writer(std::string path, std::size_t max_queued)
      : path_(std::move(path)), max_queued_(max_queued), thread_([this] { run(); }) {}
  ~fifo_writer() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  // Capture thread.
  void push(const unsigned char* data, int size) {
    if (!opened()) return;
    std::lock_guard lock(mutex_);
    if (queue_.size() >= max_queued_) return;
    queue_.emplace_back(data, data + size);
    wake_.notify_one();
  }
  std::uint64_t written() const { return written_; }
  bool broken() const { return broken_; }

 private:
  bool opened() {
    if (fd_ >= 0) return true;
    const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);  // ENXIO until a reader opens it
    if (fd < 0) return false;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    return true;
  }

  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      if (quit_) return;
      std::vector<unsigned char> frame = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      write_all(frame);
      lock.lock();
    }
  }

  void write_all(const std::vector<unsigned char>& frame) {
    const unsigned char* data = frame.data();
    std::size_t left = frame.size();
    while (left > 0 && !broken_) {
      const ssize_t n = ::write(fd_, data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) broken_ = true;
      else {
        data += n;
        left -= static_cast<std::size_t>(n);
      }
    }
    if (!broken_) ++written_;
  }

  const std::string path_;
  const std::size_t max_queued_;
  std::atomic<int> fd_{-1};  // set on the capture thread before anything is queued
  std::atomic<bool> broken_{false};
  std::atomic<std::uint64_t> written_{0};
  std::mutex mutex_;  // guards queue_ and quit_
  std::condition_variable wake_;
  std::deque<std::vector<unsigned char>> queue_;
  bool quit_ = false;
  std::thread thread_;
};

class feed final : public i_live_av_capture_callback {
 public:
  // About two seconds of either.
  feed(const char* video, const char* audio) : video_(video, 60), audio_(audio, 90) {}
  void on_video_format(int, int, int) override {}
  void on_audio_format(int, int, int) override {}
  void on_video_frame(unsigned char* data, int size) override { video_.push(data, size); }
  void on_audio_frame(unsigned char* data, int size) override { audio_.push(data, size); }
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
