// The device paths of what a lookup found, in its order.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/capture_platform.h"

namespace capture_gst_test {

inline std::vector<std::wstring> paths_of(
    const std::vector<std::shared_ptr<capture_platform::i_device_moniker>>& devices) {
  std::vector<std::wstring> paths;
  for (const auto& device : devices) {
    std::wstring path;
    EXPECT_EQ(device->display_name(&path), capture_platform::ok);
    paths.push_back(path);
  }
  return paths;
}

}  // namespace capture_gst_test
