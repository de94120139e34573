// A listed device's names as the capture interface hands them on: GStreamer
// gives UTF-8, and broken bytes follow the project's one rule (one U+FFFD
// per invalid sequence) rather than one replacement per byte.
#include <gtest/gtest.h>

#include <string>

#include "platform/gstreamer/gst_device_moniker.h"

namespace {

using namespace capture_platform;
using namespace capture_platform::gstreamer;

TEST(gst_device_moniker, hands_on_utf8_names_as_wide_text_one_replacement_per_broken_sequence) {
  // A source name cut inside a character, and a friendly name with an
  // accent, a four-byte character, a truncated sequence and a stray byte.
  gst_device_moniker moniker("pulse:usb_mic.\xE2\x82", "Cam\xC3\xA9ra \xF0\x9F\x8E\x80\xE2\x82 USB\x80",
                             nullptr);
  std::wstring path, friendly;
  ASSERT_EQ(moniker.display_name(&path), ok);
  ASSERT_EQ(moniker.friendly_name(&friendly), ok);
  EXPECT_EQ(path, L"pulse:usb_mic.\xFFFD");
  EXPECT_EQ(friendly, L"Cam\xE9ra \x1F380\xFFFD USB\xFFFD");

  std::shared_ptr<i_capture_source> source;
  EXPECT_EQ(moniker.bind(&source), e_fail) << "nothing to make the source with";
  EXPECT_EQ(moniker.display_name(nullptr), e_fail);
}

}  // namespace
