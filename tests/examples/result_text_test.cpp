// The one table of result texts that every example host shows: each named
// failure has words of its own, and a code the table does not know still
// gets a text.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "castbay/live_av_capture.h"
#include "result_text.h"
#include "vidlark/live_player.h"

namespace {

// Every failure is told apart from the others and from an unknown code.
void expect_distinct(const std::vector<int>& failures, const char* (*text)(int), int unknown) {
  std::set<std::string> seen{text(unknown)};
  for (int code : failures) {
    ASSERT_NE(text(code), nullptr) << code;
    EXPECT_TRUE(seen.insert(text(code)).second) << code << ": \"" << text(code) << "\" is not its own";
  }
}

TEST(result_text, names_each_hosting_failure_in_words_of_its_own) {
  expect_distinct({castbay_room_video_start_failed, castbay_room_audio_start_failed,
                   castbay_room_video_open_failed, castbay_room_audio_open_failed,
                   castbay_room_publisher_open_failed, castbay_room_nothing_enabled,
                   castbay_room_no_thread, castbay_room_server_unverified},
                  room_result_text, -5);
  EXPECT_STREQ(room_result_text(-5), "hosting failed");
  EXPECT_STREQ(room_result_text(castbay_room_publisher_open_failed),
               "the room cannot be published (server unreachable or refusing, not rtmp://, or a device without a format to encode)");
}

TEST(result_text, names_each_play_failure_in_words_of_its_own) {
  expect_distinct({vidlark_play_connect_failed, vidlark_play_no_stream_info, vidlark_play_no_streams,
                   vidlark_play_no_thread},
                  play_result_text, -5);
  EXPECT_STREQ(play_result_text(-5), "play failed");
  EXPECT_STREQ(play_result_text(vidlark_play_no_stream_info),
               "connected, but the stream information cannot be read");
}

}  // namespace
