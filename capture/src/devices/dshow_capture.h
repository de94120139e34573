// The common base of the camera and the microphone: finds a device of one
// category by its path, builds its graph with our sink, runs and stops it,
// and keeps the queue of captured samples that the sink fills on the
// platform's streaming thread and the manager's poll thread drains.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devices/i_capture_device.h"
#include "common/thread_launch.h"
#include "platform/capture_platform.h"

class sample_grab_filter;

// The time line that samples stamped by their capture time share: the
// camera's and the microphone's of one room, so that a picture and the
// sound captured with it carry the same time. It starts when the first of
// its devices starts, and again at the next start after all stopped.
class capture_time_line {
 public:
  // Host's thread: a device starts, at `now` (the platform's clock).
  void join(std::int64_t now) {
    std::lock_guard lock(lock_);
    if (members_++ == 0) origin_ = now;
  }
  // Host's thread: a device that joined has stopped.
  void leave() {
    std::lock_guard lock(lock_);
    if (members_ > 0) --members_;
  }
  // Streaming threads: ms from the start to `tick`; never negative.
  std::int64_t since_start(std::int64_t tick) const {
    const std::int64_t elapsed = tick - origin_.load();
    return elapsed > 0 ? elapsed : 0;
  }

 private:
  std::mutex lock_;
  int members_ = 0;  // guarded by lock_
  std::atomic<std::int64_t> origin_{0};
};

class dshow_capture : public i_capture_device {
 public:
  // At most this many records wait in the queue; a push beyond it drops the oldest.
  static constexpr std::size_t max_queued_records = 20;
  // How long stop_capture waits for the platform to end the streaming;
  // a graph that takes longer finishes its stop on a thread of its own.
  // Two devices stopping one after the other keep unhost_room within 5 s.
  static constexpr std::chrono::milliseconds stop_wait{1500};

  // `launch` makes the threads that bound a stop.
  dshow_capture(std::shared_ptr<capture_platform::i_capture_platform> platform,
                capture_platform::device_category category,
                lrk::thread_launcher launch = lrk::system_threads());
  ~dshow_capture() override;
  dshow_capture(const dshow_capture&) = delete;
  dshow_capture& operator=(const dshow_capture&) = delete;

  int open_device(std::wstring name) override;
  void close_device() override;
  int start_capture() override;
  int stop_capture() override;
  int set_output_format() override { return 0; }
  int process_data(const capture_data&) override { return 0; }
  capture_data get_capture_data() override;

  // Streaming thread (the sink's pin). Queues one sample; dropped while stopped.
  void push_data(sample_bytes_ptr bytes, int size, std::int64_t start_time,
                 std::int64_t end_time);
  // Streaming thread: ms since capture started. The first caller, this or
  // start_capture, sets the start; it is not moved again until the next
  // start, so capture times never run backwards.
  std::int64_t elapsed_ms();
  // Platform threads: the running device failed; kept for the poll thread.
  void report_failure(const std::string& reason);
  // Poll thread: the failure reported since the last call, if any.
  std::optional<std::string> take_failure();

  capture_platform::device_category category() const { return category_; }

  // Host's thread, for the next start: the low-latency stamping, in which
  // every sample carries the time it was captured (its arrival when the
  // platform does not know) on the device's time line. Off (the default),
  // samples carry their arrival since the device's start, and pictures
  // 100 ms more.
  void set_low_latency(bool enabled) { low_latency_ = enabled; }
  // Host's thread: the time line that stamping by capture time uses from
  // the next start (the device's own until another is shared).
  void share_time_line(std::shared_ptr<capture_time_line> line) { time_line_ = std::move(line); }
  // Streaming thread: whether this run stamps by capture time, and the
  // sample's time on the shared line (`captured`: its capture tick, if known).
  bool stamps_capture_time() const { return capture_stamps_; }
  std::int64_t capture_time_ms(std::optional<std::int64_t> captured);

 protected:
  // Host's thread: the bound device, null when none is open.
  capture_platform::i_capture_source* source() const { return source_filter_.get(); }
  // Host's thread: whether the device's format control was found.
  bool has_stream_config() const { return stream_config_; }
  // Host's thread: the formats the open device lists, in its order; an
  // index it cannot fetch is skipped, and nothing is listed without the
  // format control.
  std::vector<capture_platform::media_type> listed_formats() const;

 private:
  // The device whose path is `name` (the first one for an empty name); a
  // name is compared up to its first NUL. Result as the lookup walk's: 0
  // (with or without a device), 1 for an empty category, negative on failure.
  int find_device_filter(const std::wstring& name,
                         std::shared_ptr<capture_platform::i_capture_source>* filter);
  int connect_pins();
  // Stops the graph, waiting at most stop_wait; to its end when no thread
  // can be made to wait on.
  void stop_graph();
  // Releases what an earlier open left behind, stopping it first if it runs.
  void release_graph();

  const std::shared_ptr<capture_platform::i_capture_platform> platform_;
  const capture_platform::device_category category_;
  const lrk::thread_launcher launch_;

  // Any thread.
  std::atomic<std::int64_t> start_tick_{0};  // 0: not set
  std::atomic<bool> stopped_{true};

  // Host's thread: the stamping asked for the next start, and the line.
  bool low_latency_ = false;
  std::shared_ptr<capture_time_line> time_line_ = std::make_shared<capture_time_line>();
  bool joined_line_ = false;
  // Set by start_capture before the graph runs, read on the streaming
  // thread: the stamping of this run and its line.
  std::atomic<bool> capture_stamps_{false};
  std::shared_ptr<capture_time_line> run_line_;

  // Guards data_list_, the clearing of stopped_ in start_capture and the
  // close-and-clear of stop_capture. Taken after the pin's receive lock.
  std::recursive_mutex device_lock_;
  std::deque<capture_data> data_list_;

  // Host's thread: the graph and what open_device made in it.
  std::shared_ptr<capture_platform::i_capture_graph> graph_;
  bool capture_builder_ = false;
  bool media_control_ = false;
  bool stream_config_ = false;
  std::shared_ptr<capture_platform::i_capture_source> source_filter_;
  std::unique_ptr<sample_grab_filter> sink_filter_;

  std::mutex failure_lock_;
  std::optional<std::string> failure_;  // guarded by failure_lock_
};

// Host's thread, for the next room: the camera and the microphone stamp
// their samples by capture time on one shared time line (low latency), or
// by arrival as they do by default.
void stamp_by_capture_time(bool enabled, dshow_capture& camera, dshow_capture& microphone);
