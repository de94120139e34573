#include "common/thread_launch.h"

namespace lrk {

thread_launcher system_threads() {
  return [](std::function<void()> body) { return std::thread(std::move(body)); };
}

std::thread try_launch(const thread_launcher& launch, std::function<void()> body) noexcept {
  try {
    return launch(std::move(body));
  } catch (...) {
    // std::system_error when the system is out of threads, std::bad_alloc
    // for the thread's state: either way the caller goes on without one.
    return std::thread();
  }
}

}  // namespace lrk
