// Lookups of the machine's cameras from two threads at once, with a probe
// the test holds back in place of GStreamer's device providers: while it
// answers within its limit both lookups see its devices; once it overruns,
// both get an empty list within their bounds and no other probe starts
// until it has returned; nothing hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device_paths.h"
#include "platform/gstreamer/device_discovery.h"

namespace {

using namespace capture_platform;
using namespace capture_platform::gstreamer;
using namespace std::chrono_literals;
using capture_gst_test::paths_of;
using monikers = std::vector<std::shared_ptr<i_device_moniker>>;

// A probe that finds two cameras, but only once the test releases it.
class held_probe {
 public:
  device_probe function() {
    return [state = state_](device_category, const std::string&) {
      std::unique_lock lock(state->mutex);
      ++state->calls;
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return state->released; });
      ++state->returned;
      state->changed.notify_all();
      return std::vector<found_device>{
          {"/dev/video7", "Held Camera", "video/x-raw, format=(string)YUY2, width=(int)640, "
                                         "height=(int)480, framerate=(fraction)30/1"},
          {"/dev/video8", "Second Held Camera", "image/jpeg, width=(int)1280, height=(int)720, "
                                                "framerate=(fraction)30/1"}};
    };
  }
  bool wait_for_calls(int count) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, 10s, [&] { return state_->calls >= count; });
  }
  void release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }
  int calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
  }
  // Every probe started has returned (none is left running past the test).
  bool wait_until_all_returned() {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, 10s, [&] { return state_->returned == state_->calls; });
  }
  ~held_probe() {
    release();
    wait_until_all_returned();
  }

 private:
  struct state {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    int returned = 0;
    bool released = false;
  };
  std::shared_ptr<state> state_ = std::make_shared<state>();
};

// One lookup on a thread of its own, and how long it took.
struct timed_lookup {
  monikers found;
  std::chrono::steady_clock::duration took{};
  std::atomic<bool> calling{false};
  std::thread thread;

  timed_lookup(std::chrono::milliseconds bound, device_probe probe)
      : thread([this, bound, probe = std::move(probe)] {
          const auto started = std::chrono::steady_clock::now();
          calling = true;
          found = machine_devices(device_category::video_input, bound, probe);
          took = std::chrono::steady_clock::now() - started;
        }) {}
  // Waits until the lookup's thread is about to call (not for the call).
  void wait_until_calling() {
    while (!calling) std::this_thread::sleep_for(1ms);
  }
  void join() { thread.join(); }
};

const std::vector<std::wstring> held_paths{L"v4l2:/dev/video7", L"v4l2:/dev/video8"};

TEST(device_lookup, two_lookups_at_once_share_the_probe_and_both_see_the_devices) {
  held_probe probe;
  timed_lookup first(20s, probe.function());
  ASSERT_TRUE(probe.wait_for_calls(1));
  timed_lookup second(20s, probe.function());
  // Time for the second lookup, once its thread runs, to come to the probe
  // in flight; it then waits for it rather than giving up or starting one
  // of its own.
  second.wait_until_calling();
  std::this_thread::sleep_for(300ms);
  probe.release();
  first.join();
  second.join();
  EXPECT_EQ(paths_of(first.found), held_paths);
  EXPECT_EQ(paths_of(second.found), held_paths);
  EXPECT_EQ(probe.calls(), 1);
  // What the second lookup got is usable: the camera binds with its caps.
  ASSERT_EQ(second.found.size(), 2u);
  std::wstring name;
  ASSERT_EQ(second.found[1]->friendly_name(&name), ok);
  EXPECT_EQ(name, L"Second Held Camera");
  std::shared_ptr<i_capture_source> source;
  ASSERT_EQ(second.found[0]->bind(&source), ok);
  media_type format;
  ASSERT_EQ(source->current_format(&format), ok);
  EXPECT_EQ(describe(format), "YUY2 640x480");
}

TEST(device_lookup, a_probe_that_overruns_gives_every_lookup_nothing_within_its_bound) {
  held_probe probe;
  constexpr auto probe_limit = 300ms;
  constexpr auto long_bound = 20s;
  timed_lookup first(probe_limit, probe.function());
  ASSERT_TRUE(probe.wait_for_calls(1));
  timed_lookup second(long_bound, probe.function());
  first.join();
  second.join();
  EXPECT_TRUE(first.found.empty());
  EXPECT_TRUE(second.found.empty());
  // The second lookup ended with the probe's limit, not its own bound.
  EXPECT_LT(second.took, long_bound / 2);

  // While the overrun probe still runs, a lookup gets nothing at once and
  // starts no probe of its own.
  timed_lookup third(long_bound, probe.function());
  third.join();
  EXPECT_TRUE(third.found.empty());
  EXPECT_LT(third.took, long_bound / 2);
  EXPECT_EQ(probe.calls(), 1);

  // Once it has returned, a lookup asks again and sees the devices (the
  // probe's thread records its end just after the probe returned).
  probe.release();
  ASSERT_TRUE(probe.wait_until_all_returned());
  monikers found;
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (found.empty() && std::chrono::steady_clock::now() < give_up) {
    found = machine_devices(device_category::video_input, long_bound, probe.function());
    if (found.empty()) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(paths_of(found), held_paths);
  EXPECT_EQ(probe.calls(), 2);
}

TEST(device_lookup, a_later_lookup_with_a_shorter_bound_gives_up_by_its_own_bound) {
  held_probe probe;
  timed_lookup first(20s, probe.function());
  ASSERT_TRUE(probe.wait_for_calls(1));
  timed_lookup second(200ms, probe.function());
  second.join();
  EXPECT_TRUE(second.found.empty());
  EXPECT_LT(second.took, 10s);
  probe.release();
  first.join();
  EXPECT_EQ(paths_of(first.found), held_paths);
  EXPECT_EQ(probe.calls(), 1);
}

}  // namespace
