#include "devices/bounded_call.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {
struct completion {
  std::mutex lock;
  std::condition_variable done_changed;
  bool done = false;  // guarded by lock
};
}  // namespace

bool run_bounded(std::function<void()> call, std::chrono::milliseconds limit,
                 const lrk::thread_launcher& launch) {
  auto state = std::make_shared<completion>();
  // Shared, so that the call is still at hand when no thread can be made.
  auto pending = std::make_shared<std::function<void()>>(std::move(call));
  std::thread worker = lrk::try_launch(launch, [state, pending]() mutable {
    (*pending)();
    // What the call owns goes with it, before the caller hears it finished.
    *pending = nullptr;
    std::lock_guard lock(state->lock);
    state->done = true;
    state->done_changed.notify_all();
  });
  if (!worker.joinable()) {
    // Unbounded, but the stop still happens: better than none, or an
    // exception out of a stop (a destructor's, too).
    (*pending)();
    return true;
  }
  worker.detach();
  pending.reset();
  std::unique_lock lock(state->lock);
  return state->done_changed.wait_for(lock, limit, [&] { return state->done; });
}
