// A sound card of no hardware: what is written plays for its duration, one
// buffer after the other, and at most a card's buffer is held ahead.
#include <algorithm>
#include <thread>

#include "sound_device.h"

namespace {

constexpr std::chrono::milliseconds card_buffer{100};

class clock_sound_device final : public i_sound_device {
 public:
  explicit clock_sound_device(int bytes_per_second) : bytes_per_second_(bytes_per_second) {}

  bool write(const unsigned char*, std::size_t size) override {
    const auto now = clock::now();
    // A full card takes more only once it has played some.
    if (heard_until_ - now > card_buffer) std::this_thread::sleep_until(heard_until_ - card_buffer);
    heard_until_ = std::max(heard_until_, clock::now()) +
                   std::chrono::microseconds(static_cast<long long>(size) * 1000000 / bytes_per_second_);
    return true;
  }

  std::chrono::microseconds latency() override {
    return std::max(std::chrono::microseconds(0),
                    std::chrono::duration_cast<std::chrono::microseconds>(heard_until_ - clock::now()));
  }

 private:
  using clock = std::chrono::steady_clock;
  const int bytes_per_second_;
  clock::time_point heard_until_ = clock::now();  // when the last sound written will have played
};

}  // namespace

std::unique_ptr<i_sound_device> open_clock_device(int channels, int sample_rate) {
  if (channels <= 0 || sample_rate <= 0) return nullptr;
  return std::make_unique<clock_sound_device>(channels * sample_rate * 2);
}
