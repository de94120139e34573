// Waits for a condition that other threads bring about: the one way the
// suites wait without a notification to wait on.
#pragma once

#include <chrono>
#include <thread>

namespace lrk::test {

// Calls done() until it holds, pausing `every` between calls; false when
// `limit` passed without it. Limits are generous: they only end a test that
// would otherwise hang, so a loaded machine does not fail it.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit,
                std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace lrk::test
