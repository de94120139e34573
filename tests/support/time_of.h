// How long a call took on the steady clock, for bounds that are the
// behaviour under test (a close that must not wait on a dead server).
#pragma once

#include <chrono>

namespace lrk::test {

template <typename Call>
std::chrono::milliseconds time_of(Call call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace lrk::test
