// A sound card of no hardware: what is written plays for its duration, one
// buffer after the other on the examples' exact schedule, and at most a
// card's buffer is held ahead.
#include <algorithm>
#include <thread>

#include "sound_device.h"
#include "sound_schedule.h"

namespace {

constexpr std::chrono::milliseconds card_buffer{100};

class clock_sound_device final : public i_sound_device {
 public:
  clock_sound_device(int channels, int sample_rate) : frame_bytes_(channels * 2), schedule_(sample_rate) {}

  bool write(const unsigned char*, std::size_t size) override {
    // A full card takes more only once it has played some; waking late
    // does not move the schedule.
    if (schedule_.end() - clock::now() > card_buffer) std::this_thread::sleep_until(schedule_.end() - card_buffer);
    const auto now = clock::now();
    schedule_.queue(static_cast<std::int64_t>(size / frame_bytes_), now);
    schedule_.take_played(now);  // nobody waits on single buffers here
    return true;
  }

  std::chrono::microseconds latency() override {
    return std::max(std::chrono::microseconds(0),
                    std::chrono::duration_cast<std::chrono::microseconds>(schedule_.end() - clock::now()));
  }

 private:
  using clock = std::chrono::steady_clock;
  const std::size_t frame_bytes_;
  sound_schedule schedule_;
};

}  // namespace

std::unique_ptr<i_sound_device> open_clock_device(int channels, int sample_rate) {
  if (channels <= 0 || sample_rate <= 0) return nullptr;
  return std::make_unique<clock_sound_device>(channels, sample_rate);
}
