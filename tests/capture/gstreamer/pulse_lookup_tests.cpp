// Microphone lookups of two private PulseAudio daemons, each with a sink of
// its own name, through GStreamer's device provider held back by the test:
// a lookup of one server that comes while the other's probe runs gets its
// own server's sources, which then capture that server's tone.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device_paths.h"
#include "common/wide_text.h"
#include "graph_steps.h"
#include "platform/gstreamer/device_discovery.h"
#include "pulse_server.h"
#include "sound_checks.h"

namespace {

using namespace capture_platform;
using namespace capture_platform::gstreamer;
using namespace capture_gst_test;
using namespace std::chrono_literals;
using monikers = std::vector<std::shared_ptr<i_device_moniker>>;

// GStreamer's probe, run only once the test releases it.
class held_provider {
 public:
  device_probe function() {
    return [state = state_](device_category category, const std::string& server) {
      {
        std::unique_lock lock(state->mutex);
        ++state->calls;
        state->changed.notify_all();
        state->changed.wait(lock, [&] { return state->released; });
      }
      return device_provider_probe(category, server);
    };
  }
  // Whether `count` probes have started within `limit`.
  bool wait_for_calls(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return state_->calls >= count; });
  }
  void release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }
  ~held_provider() { release(); }

 private:
  struct state {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool released = false;
  };
  std::shared_ptr<state> state_ = std::make_shared<state>();
};

std::wstring monitor_path(const lrk::test::pulse_server& server) {
  return lrk::wide_from_utf8("pulse:" + server.monitor_source_name());
}

TEST(microphone_lookup, a_lookup_of_one_sound_server_gets_its_own_sources_while_another_is_probed) {
  lrk::test::pulse_server first_server("lrk_room_a", "Room A");
  lrk::test::pulse_server second_server("lrk_room_b", "Room B");
  second_server.play_tone(440);
  held_provider provider;

  // Each lookup reads the server from the environment before its probe
  // starts; the environment changes only while no lookup reads it.
  first_server.use_in_this_process();
  monikers first, second;
  std::thread first_lookup(
      [&] { first = machine_devices(device_category::audio_input, 20s, provider.function()); });
  ASSERT_TRUE(provider.wait_for_calls(1, 10s));
  second_server.use_in_this_process();
  std::thread second_lookup(
      [&] { second = machine_devices(device_category::audio_input, 20s, provider.function()); });
  // Its own probe starts at once; a lookup that joined the first server's
  // probe has surely done so by the end of this wait.
  provider.wait_for_calls(2, 3s);
  provider.release();
  first_lookup.join();
  second_lookup.join();

  EXPECT_EQ(paths_of(first), std::vector<std::wstring>{monitor_path(first_server)});
  ASSERT_EQ(paths_of(second), std::vector<std::wstring>{monitor_path(second_server)});
  // The source is captured from the server it was found on.
  std::shared_ptr<i_capture_source> source;
  ASSERT_EQ(second[0]->bind(&source), ok);
  ASSERT_EQ(source->set_format(make_pcm_type(1, 44100, 16)), ok);
  ASSERT_EQ(source->suggest_buffer_size(4096), ok);
  const capture_run run = capture_for(source, 1200ms, 1000);
  ASSERT_EQ(run.failed_step, "");
  const auto samples = run.sink->samples();
  ASSERT_GE(samples.size(), 4u);
  std::vector<std::uint8_t> pcm;
  for (std::size_t i = samples.size() / 2; i < samples.size(); ++i)
    pcm.insert(pcm.end(), samples[i].bytes.begin(), samples[i].bytes.end());
  EXPECT_NEAR(tone_frequency(channel_samples(pcm, 1, 16, 0), 44100), 440, 440 * 0.02);
}

}  // namespace
