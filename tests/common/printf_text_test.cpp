// printf-style text for the on_log callbacks: the same text as vsnprintf,
// at any length, and safe with the arguments a host can be handed.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "common/printf_text.h"

namespace {

std::string text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = lrk::vprintf_text(format, args);
  va_end(args);
  return result;
}

TEST(printf_text, formats_as_printf_does) {
  EXPECT_EQ(text("stream head writed!"), "stream head writed!");
  EXPECT_EQ(text("connect to stream failed!, ret = %d", -111), "connect to stream failed!, ret = -111");
  EXPECT_EQ(text("***video frame pts:%lld", LLONG_MIN), "***video frame pts:-9223372036854775808");
  EXPECT_EQ(text("%s at %ux%u, %.2f%%", "cam", 640u, 480u, 29.97), "cam at 640x480, 29.97%");
  EXPECT_EQ(text("%-6s|%6s|", "ab", "cd"), "ab    |    cd|");
  EXPECT_EQ(text(""), "");
}

TEST(printf_text, ignores_arguments_the_format_has_no_place_for) {
  // castbay hands the address along with messages that do not print it.
  EXPECT_EQ(text("stream head writed!", "rtmp://127.0.0.1/live/room"), "stream head writed!");
}

TEST(printf_text, is_whole_at_every_length_around_its_buffer) {
  for (std::size_t length : {0u, 1u, 510u, 511u, 512u, 513u, 1023u, 1024u, 1025u, 100000u}) {
    std::string word(length, 'x');
    if (length > 0) word.back() = 'z';
    const std::string out = text("<%s>", word.c_str());
    ASSERT_EQ(out.size(), length + 2) << length;
    EXPECT_EQ(out, "<" + word + ">") << length;
  }
}

TEST(printf_text, copes_with_missing_text) {
  EXPECT_EQ(text(nullptr), "");
  EXPECT_EQ(text("device failed: %s", static_cast<const char*>(nullptr)), "device failed: (null)");
}

TEST(printf_text, keeps_the_message_when_the_c_library_refuses_the_format) {
  // A wide character outside the C locale's character set cannot be
  // converted: vsnprintf reports an encoding error.
  EXPECT_EQ(text("name %lc", static_cast<wint_t>(0x20AC)), "name %lc");
}

}  // namespace
