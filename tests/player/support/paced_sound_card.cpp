/*
 * A worker thread waits until the schedule's next buffer is due, or until play queues more, then
 * acknowledges each buffer heard with audio_buffer_done; the destructor sets quit_ under the lock,
 * wakes it and joins it.
 */
#include "paced_sound_card.h"

namespace lrk::test {

// thread_ is declared last, so the members run uses exist before it starts.
paced_sound_card::paced_sound_card(i_live_player* player) : player_(player), thread_([this] { run(); }) {}

paced_sound_card::~paced_sound_card() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void paced_sound_card::play(int frames, int sample_rate) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    schedule_.set_rate(sample_rate);
    schedule_.queue(frames, std::chrono::steady_clock::now());
  }
  wake_.notify_all();
}

void paced_sound_card::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    if (const auto due = schedule_.next_due())
      wake_.wait_until(lock, *due);
    else
      wake_.wait(lock);
    int played = schedule_.take_played(std::chrono::steady_clock::now());
    // Unlocked while calling the player, so play can queue meanwhile.
    lock.unlock();
    while (played-- > 0) player_->audio_buffer_done(0);
    lock.lock();
  }
}

}  // namespace lrk::test
