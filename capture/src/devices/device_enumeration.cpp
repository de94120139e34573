/*
 * Lists one category's devices through the platform and passes each non-null moniker to a visitor,
 * whose answer stops the walk (0), aborts it (-1) or continues; also cuts a path at its first NUL.
 */
#include "devices/device_enumeration.h"

#include <memory>
#include <vector>

int enum_devices(capture_platform::i_capture_platform& platform,
                 capture_platform::device_category category,
                 const std::function<visit(capture_platform::i_device_moniker&)>& visitor) {
  std::vector<std::shared_ptr<capture_platform::i_device_moniker>> devices;
  const int listed = platform.enumerate(category, &devices);
  if (listed != capture_platform::ok) return listed;
  for (const auto& moniker : devices) {
    // A null moniker is skipped without asking the visitor.
    if (!moniker) continue;
    switch (visitor(*moniker)) {
      case visit::stop: return 0;
      case visit::go_on: break;
      case visit::abort: return -1;
    }
  }
  return 0;
}

// With no NUL, find gives npos and the whole string is kept.
std::wstring path_up_to_nul(const std::wstring& name) { return name.substr(0, name.find(L'\0')); }
