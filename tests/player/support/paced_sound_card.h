// A host's sound card of no hardware for the player tests: each buffer is
// acknowledged once it would have been heard in real time, the way a real
// card paces the player (the tests' usual host acknowledges at once).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "sound_schedule.h"
#include "vidlark/live_player.h"

namespace lrk::test {

class paced_sound_card {
 public:
  explicit paced_sound_card(i_live_player* player);
  ~paced_sound_card();  // stops acknowledging
  paced_sound_card(const paced_sound_card&) = delete;
  paced_sound_card& operator=(const paced_sound_card&) = delete;

  // A buffer handed to the host (host_options::on_sound).
  void play(int frames, int sample_rate);

 private:
  void run();

  i_live_player* const player_;
  std::mutex mutex_;
  std::condition_variable wake_;
  sound_schedule schedule_;  // guarded by mutex_, with quit_
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace lrk::test
