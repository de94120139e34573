#include "clock_sound_card.h"

clock_sound_card::clock_sound_card(std::function<void()> played)
    : played_(std::move(played)), thread_([this] { run(); }) {}

clock_sound_card::~clock_sound_card() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void clock_sound_card::play(std::int64_t frames, int sample_rate) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sample_rate > 0) schedule_.set_rate(sample_rate);
    schedule_.queue(frames, std::chrono::steady_clock::now());
  }
  wake_.notify_all();
}

void clock_sound_card::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  schedule_.clear();
}

void clock_sound_card::run() {
  // A late wake-up hands back all that has played by then; the schedule
  // itself moves only when the queue ran dry.
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    if (const auto due = schedule_.next_due())
      wake_.wait_until(lock, *due);
    else
      wake_.wait(lock);
    int played = schedule_.take_played(std::chrono::steady_clock::now());
    lock.unlock();
    while (played-- > 0) played_();
    lock.lock();
  }
}
