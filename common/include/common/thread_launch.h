// How the libraries make their threads. A launcher starts `body` on a new
// thread, or throws as std::thread's constructor does when the system has
// no thread to give; the libraries never let that reach the host. The
// default is std::thread itself; tests give one that fails.
#pragma once

#include <functional>
#include <thread>

namespace lrk {

using thread_launcher = std::function<std::thread(std::function<void()> body)>;

// std::thread.
thread_launcher system_threads();

// A new thread running `body`, or an empty (not joinable) one when `launch`
// failed in any way; nothing is thrown.
std::thread try_launch(const thread_launcher& launch, std::function<void()> body) noexcept;

}  // namespace lrk
