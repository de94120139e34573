#include "sound_output.h"

#include <algorithm>

#include "common/sound_server.h"

namespace {
// How often a device is asked what it has played while nothing new comes.
constexpr std::chrono::milliseconds idle_poll{10};
constexpr const char* clock_device_name = "no sound server: a sound card's pace";
}  // namespace

sound_output::sound_output(std::function<void()> played)
    : played_(std::move(played)), thread_([this] { run(); }) {}

sound_output::~sound_output() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void sound_output::set_format(int channels, int sample_rate) {
  std::lock_guard lock(mutex_);
  if (channels == channels_ && sample_rate == sample_rate_) return;
  channels_ = channels;
  sample_rate_ = sample_rate;
  reopen_ = true;
}

void sound_output::queue(const unsigned char* data, int size) {
  {
    std::lock_guard lock(mutex_);
    queued_.emplace_back(data, data + size);
  }
  wake_.notify_all();
}

void sound_output::discard() {
  std::lock_guard lock(mutex_);
  ++generation_;
  queued_.clear();
  playing_.clear();
  written_ = {};
  reopen_ = true;
}

std::string sound_output::device_name() const {
  std::lock_guard lock(mutex_);
  return device_name_;
}

std::uint64_t sound_output::buffers_played() const {
  std::lock_guard lock(mutex_);
  return buffers_played_;
}

void sound_output::run() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (!queued_.empty()) {
      if (reopen_ || !device_) open_device(lock);
      buffer next = std::move(queued_.front());
      queued_.pop_front();
      play(lock, std::move(next));
    } else if (!playing_.empty()) {
      wake_.wait_for(lock, idle_poll);
    } else {
      wake_.wait(lock, [this] { return quit_ || !queued_.empty(); });
    }
    acknowledge_heard(lock);
  }
}

void sound_output::open_device(std::unique_lock<std::mutex>& lock) {
  const int channels = channels_, sample_rate = sample_rate_;
  reopen_ = false;
  lock.unlock();
  device_.reset();  // what it still held was discarded
  std::string name;
  // PulseAudio, or PipeWire's pulse server; none is ever started.
  if (const std::string server = lrk::pulse_server_address(); !server.empty()) {
    device_ = open_pulse_device(server, channels, sample_rate);
    name = "PulseAudio at " + server;
  }
  if (!device_) {
    device_ = open_clock_device(channels, sample_rate);
    name = clock_device_name;
  }
  lock.lock();
  device_name_ = name;
}

void sound_output::play(std::unique_lock<std::mutex>& lock, buffer bytes) {
  if (!device_) {
    // Nothing can play it (no format announced): heard at once, so that
    // the player is not left waiting for it.
    ++buffers_played_;
    played_();
    return;
  }
  const std::uint64_t generation = generation_;
  const int channels = channels_, sample_rate = sample_rate_;
  lock.unlock();
  bool written = device_->write(bytes.data(), bytes.size());
  const bool failed = !written;
  if (failed) {
    // The server went away: the rest of the room plays by the clock.
    device_ = open_clock_device(channels, sample_rate);
    written = device_ && device_->write(bytes.data(), bytes.size());
  }
  lock.lock();
  if (failed) device_name_ = clock_device_name;
  if (generation != generation_) return;  // discarded while it was written
  if (!written) {
    ++buffers_played_;  // lost with the device; the player must not wait for it
    played_();
    return;
  }
  const long long bytes_per_second = channels * sample_rate * 2LL;
  written_ += std::chrono::microseconds(static_cast<long long>(bytes.size()) * 1000000 / bytes_per_second);
  playing_.push_back(written_);
  lock.unlock();
  const std::chrono::microseconds latency = device_->latency();
  lock.lock();
  last_write_ = {std::chrono::steady_clock::now(), latency};
}

void sound_output::acknowledge_heard(std::unique_lock<std::mutex>& lock) {
  if (playing_.empty() || !device_) return;
  const std::uint64_t generation = generation_;
  lock.unlock();
  std::chrono::microseconds latency = device_->latency();
  lock.lock();
  if (generation != generation_) return;
  // A sound server counts its own output buffer as still to be heard, and
  // once the sound stops that buffer holds silence that never drains. Past
  // the moment the last write was due to be heard, everything has been.
  const auto since_write = std::chrono::steady_clock::now() - last_write_.at;
  latency = std::min(latency, std::max(std::chrono::microseconds(0),
                                       last_write_.latency -
                                           std::chrono::duration_cast<std::chrono::microseconds>(since_write)));
  const std::chrono::microseconds heard = written_ - latency;
  while (!playing_.empty() && playing_.front() <= heard) {
    playing_.pop_front();
    ++buffers_played_;
    // Under the lock, so that no buffer of a discarded playback is
    // acknowledged to the next one; the player's side is one atomic step.
    played_();
  }
}
