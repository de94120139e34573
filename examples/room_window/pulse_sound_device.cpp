// The desktop's sound server through libpulse-simple.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdio>

#include "sound_device.h"

namespace {

// A short buffer: each played buffer is acknowledged to the player soon
// after it was heard, and the player keeps at most 10 unacknowledged.
constexpr std::chrono::milliseconds target_buffer{100};

// unique_ptr calls this only for a non-null stream, so a failed pa_simple_new needs no freeing.
struct pa_simple_deleter {
  void operator()(pa_simple* stream) const { pa_simple_free(stream); }
};
using pa_simple_ptr = std::unique_ptr<pa_simple, pa_simple_deleter>;

class pulse_sound_device final : public i_sound_device {
 public:
  explicit pulse_sound_device(pa_simple_ptr stream) : stream_(std::move(stream)) {}

  bool write(const unsigned char* data, std::size_t size) override {
    int error = 0;
    // pa_simple_write blocks until the server has taken the bytes, so the caller is paced by the
    // playback buffer.
    if (pa_simple_write(stream_.get(), data, size, &error) == 0) return true;
    std::fprintf(stderr, "room_window: the sound server failed: %s\n", pa_strerror(error));
    return false;
  }

  std::chrono::microseconds latency() override {
    int error = 0;
    const pa_usec_t latency = pa_simple_get_latency(stream_.get(), &error);
    // A failed query returns (pa_usec_t)-1 and is reported as zero latency.
    return std::chrono::microseconds(latency == static_cast<pa_usec_t>(-1) ? 0 : latency);
  }

 private:
  pa_simple_ptr stream_;
};

}  // namespace

std::unique_ptr<i_sound_device> open_pulse_device(const std::string& server, int channels,
                                                  int sample_rate) {
  // Signed 16-bit samples in the machine's byte order, with the channels and rate the player gave.
  const pa_sample_spec spec{PA_SAMPLE_S16NE, static_cast<uint32_t>(sample_rate),
                            static_cast<uint8_t>(channels)};
  // An invalid spec, such as zero channels or a zero rate, gives no device, and the caller gets
  // nullptr.
  if (!pa_sample_spec_valid(&spec)) return nullptr;
  pa_buffer_attr buffer{};
  // -1 leaves these sizes to the server; only the target length is set.
  buffer.maxlength = static_cast<uint32_t>(-1);
  // At 48000 Hz stereo 16-bit, 100 ms comes to 48000 × 2 × 2 × 0.1 = 19200 bytes.
  buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(
      std::chrono::duration_cast<std::chrono::microseconds>(target_buffer).count(), &spec));
  buffer.prebuf = static_cast<uint32_t>(-1);  // as much as tlength
  buffer.minreq = static_cast<uint32_t>(-1);
  buffer.fragsize = static_cast<uint32_t>(-1);
  int error = 0;
  // The default sink and channel map (the nullptr arguments); the two names label the application
  // and stream on the sound server.
  pa_simple_ptr stream(pa_simple_new(server.c_str(), "room_window", PA_STREAM_PLAYBACK, nullptr,
                                     "watched room", &spec, nullptr, &buffer, &error));
  if (!stream) {
    std::fprintf(stderr, "room_window: no sound through %s: %s\n", server.c_str(), pa_strerror(error));
    return nullptr;
  }
  return std::make_unique<pulse_sound_device>(std::move(stream));
}
