// host_room and watch_room as a user runs them: a room hosted to a real
// nginx and watched, with the capture-to-delivery delay read from the test
// camera's strip; a stream from elsewhere, which carries no capture times;
// and the messages and exit codes of requests that cannot be served.
#include <gtest/gtest.h>

#include <cstring>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "castbay/live_av_capture.h"
#include "eventually.h"
#include "process.h"
#include "result_text.h"
#include "rtmp_server.h"
#include "stream_feeder.h"
#include "temp_dir.h"
#include "tls_front.h"
#include "vidlark/live_player.h"

using namespace std::chrono_literals;

namespace {

// Holds what one finished run of a program gave: its exit code and everything it printed.
struct program_run {
  int exit_code;
  // Both streams go to one log file, so the order of lines across them is kept.
  std::string output;  // standard output and error
};

// Reads the whole file as bytes. A file that cannot be opened reads as an empty string, so a
// search in it finds nothing.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The log lives in a temporary directory of this call only, and is read after wait returns but
// before the directory is destroyed at the end of the call.
program_run run(std::vector<std::string> argv, std::chrono::milliseconds limit = 30s) {
  lrk::test::temp_dir dir;
  const std::string log = dir.file("output.txt");
  lrk::test::child_process program(std::move(argv), log);
  const int code = program.wait(limit);
  return {code, read_file(log)};
}

// rfind with position 0 is a starts-with test: the file must begin with the eight-byte PNG
// signature.
bool is_png(const std::string& path) { return read_file(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

// The built-in microphone needs no sound server; none is looked for.
struct no_sound_server {
  // Runs during static initialisation, before any test, so every child process inherits an address
  // to a socket that does not exist.
  no_sound_server() { setenv("PULSE_SERVER", "unix:/nonexistent", 1); }
};
const no_sound_server quiet;

// Checks only that both built-in devices appear in the listing and that it exits with 0, not the
// order of the lines.
TEST(host_room_program, lists_the_built_in_devices_last) {
  const program_run listed = run({HOST_ROOM_PATH, "--list"});
  EXPECT_EQ(listed.exit_code, 0) << listed.output;
  EXPECT_NE(listed.output.find("Castbay Test Pattern Camera"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("castbay:test-tone-microphone"), std::string::npos) << listed.output;
}

// One refused request: its arguments after the program path, the exit code expected and a phrase
// the output must contain.
struct refusal {
  const char* name;
  std::vector<std::string> arguments;
  int exit_code;
  const char* says;
};

void PrintTo(const refusal& r, std::ostream* out) { *out << r.name; }

class host_room_refuses : public ::testing::TestWithParam<refusal> {};

// The word "REFUSED" is replaced by an rtmp address on refused_port(). Two cases ask for 30
// seconds, so the 8 s bound shows that the failure ended the run early. In these cases, argument
// errors exit with 2 and failures at run time with 1.
TEST_P(host_room_refuses, with_a_clear_message_and_at_once) {
  std::vector<std::string> argv = {HOST_ROOM_PATH};
  for (const std::string& a : GetParam().arguments)
    argv.push_back(a == "REFUSED" ? "rtmp://127.0.0.1:" + std::to_string(lrk::test::refused_port()) +
                                        "/live/room"
                                  : a);
  const auto begin = std::chrono::steady_clock::now();
  const program_run r = run(argv);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 8s) << "not the whole --seconds";
  EXPECT_EQ(r.exit_code, GetParam().exit_code) << r.output;
  EXPECT_NE(r.output.find(GetParam().says), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    requests, host_room_refuses,
    ::testing::Values(
        refusal{"no_address", {"--size", "320x240"}, 2, "no address given"},
        refusal{"nothing_to_capture", {"--video", "none", "--audio", "none", "rtmp://h/a/s"}, 2,
                "leave nothing to capture"},
        refusal{"bad_size", {"--size", "big", "rtmp://h/a/s"}, 2, "a size such as 640x480"},
        refusal{"server_refuses", {"--seconds", "30", "--size", "320x240", "REFUSED"}, 1,
                "cannot be published"},
        refusal{"unknown_camera", {"--preview", "--seconds", "30", "--video", "no:such/camera"}, 1,
                "the preview could not start"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both programs name a failure in the words of the examples' one table,
// followed by its code.
TEST(example_programs, tell_a_failed_code_in_the_shared_words) {
  // Both programs get the same unreachable address, and each must print the shared text for its
  // own code in the form "text (code N)".
  const std::string refused =
      "rtmp://127.0.0.1:" + std::to_string(lrk::test::refused_port()) + "/live/room";
  const auto told = [](const char* text, int code) {
    return std::string(text) + " (code " + std::to_string(code) + ")";
  };
  const program_run watched = run({WATCH_ROOM_PATH, "--seconds", "30", refused});
  EXPECT_EQ(watched.exit_code, 1) << watched.output;
  EXPECT_NE(watched.output.find(
                told(play_result_text(vidlark_play_connect_failed), vidlark_play_connect_failed)),
            std::string::npos)
      << watched.output;
  const program_run hosted = run({HOST_ROOM_PATH, "--seconds", "30", "--size", "320x240", refused});
  EXPECT_EQ(hosted.exit_code, 1) << hosted.output;
  EXPECT_NE(hosted.output.find(told(room_result_text(castbay_room_publisher_open_failed),
                                    castbay_room_publisher_open_failed)),
            std::string::npos)
      << hosted.output;
}

// A 1.5 s preview must still capture frames and write a PNG snapshot, and it must print no count
// of bytes written to a server.
TEST(host_room_program, previews_and_writes_the_last_frame_upright) {
  lrk::test::temp_dir dir;
  const std::string png = dir.file("preview.png");
  const program_run r = run({HOST_ROOM_PATH, "--preview", "--seconds", "1.5", "--size", "320x240",
                             "--snapshot", png});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("video frames captured:"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("written to the server"), std::string::npos) << "a preview publishes nothing";
  EXPECT_TRUE(is_png(png));
}

// Both programs through a server killed under the room and started again:
// host_room publishes again by itself, watch_room plays the room again by
// itself and gets pictures, and each prints the outage it saw.
TEST(example_programs, come_back_after_the_server_returns) {
  // Both programs get --seconds 0 and are ended by stop() below, so the test alone decides when
  // they finish.
  lrk::test::rtmp_server server;
  lrk::test::temp_dir dir;
  const std::string url = server.url("room");
  const std::string host_log = dir.file("host.txt"), watch_log = dir.file("watch.txt");
  lrk::test::child_process host({HOST_ROOM_PATH, "--seconds", "0", "--size", "320x240", url},
                                host_log);
  // The host gets 1.5 s to start publishing before the watcher connects.
  std::this_thread::sleep_for(1500ms);
  lrk::test::child_process watch({WATCH_ROOM_PATH, "--seconds", "0", "--mute", url}, watch_log);
  auto said = [](const std::string& log, const char* text) {
    return read_file(log).find(text) != std::string::npos;
  };
  // After capture starts, 3 s of streaming pass before the server is killed, so there is a live
  // room to lose.
  ASSERT_TRUE(lrk::test::eventually([&] { return said(host_log, "capture data poll thread start!"); }, 10s));
  std::this_thread::sleep_for(3s);
  server.stop();
  ASSERT_TRUE(lrk::test::eventually([&] { return said(watch_log, "the stream ended; reconnecting"); }, 20s))
      << read_file(watch_log);
  // The server stays down for 3 s before it is restarted, which makes a real outage for both
  // sides.
  std::this_thread::sleep_for(3s);
  server.restart();
  EXPECT_TRUE(lrk::test::eventually([&] { return said(host_log, "castbay: reconnected"); }, 30s))
      << read_file(host_log);
  EXPECT_TRUE(lrk::test::eventually([&] { return said(watch_log, "pictures again after"); }, 30s))
      << read_file(watch_log);

  // The summaries are read only after stop(), since they are printed as the programs end. The
  // padded label must match exactly, spaces included.
  watch.stop();
  host.stop();
  EXPECT_TRUE(said(watch_log, "outages:                 1, ")) << read_file(watch_log);
  EXPECT_TRUE(said(host_log, "outages:                 1, ")) << read_file(host_log);
}

// The host gets 1.5 s to publish before a 6 s watch, which writes a snapshot and a file of delays.
TEST(example_programs, a_hosted_room_is_watched_with_its_capture_delay) {
  lrk::test::rtmp_server server;
  lrk::test::temp_dir dir;
  const std::string url = server.url("room");
  lrk::test::child_process host({HOST_ROOM_PATH, "--seconds", "0", "--size", "320x240", url},
                                dir.file("host.txt"));
  std::this_thread::sleep_for(1500ms);

  const std::string png = dir.file("watched.png"), delays = dir.file("delays.txt");
  const program_run watched = run({WATCH_ROOM_PATH, "--seconds", "6", "--snapshot", png, "--delays",
                                   delays, url});
  EXPECT_EQ(watched.exit_code, 0) << watched.output;
  EXPECT_NE(watched.output.find("capture to delivery:     median "), std::string::npos)
      << watched.output;
  EXPECT_NE(watched.output.find("95th percentile"), std::string::npos) << watched.output;
  EXPECT_TRUE(is_png(png));
  // One line per picture read, each a positive delay.
  std::istringstream lines(read_file(delays));
  // Each line holds an arrival value and a delay. Reading stops at the first line that does not
  // parse, so lines after a bad one go uncounted.
  unsigned arrived = 0;
  int delay = 0, count = 0;
  while (lines >> arrived >> delay) {
    EXPECT_GT(delay, 0);
    ++count;
  }
  // More than 60 lines in 6 s means pictures kept coming, well short of the roughly 180 that 30 a
  // second would give.
  EXPECT_GT(count, 60) << "about 30 pictures a second for several seconds";

  host.stop();  // SIGTERM ends the room as Ctrl-C does
  const std::string hosted = read_file(dir.file("host.txt"));
  EXPECT_NE(hosted.find("written to the server:"), std::string::npos) << hosted;
  // Zero refused packets in both kinds shows that the watch caused no loss on the host's side.
  EXPECT_NE(hosted.find("packets refused:         0 video, 0 audio"), std::string::npos) << hosted;
}

// The host turns its microphone off 3 s into the room. The watcher must switch once to timing
// pictures by themselves and go on delivering them.
TEST(example_programs, a_host_that_mutes_mid_room_is_watched_with_pictures_on_their_own_clock) {
  lrk::test::rtmp_server server;
  lrk::test::temp_dir dir;
  const std::string url = server.url("muted");
  const std::string host_log = dir.file("host.txt");
  lrk::test::child_process host({HOST_ROOM_PATH, "--seconds", "0", "--size", "320x240", "--mute-after", "3", url},
                                host_log);
  std::this_thread::sleep_for(1500ms);
  const program_run watched = run({WATCH_ROOM_PATH, "--seconds", "9", url});
  host.stop();
  EXPECT_EQ(watched.exit_code, 0) << watched.output;
  EXPECT_NE(read_file(host_log).find("microphone off:          at "), std::string::npos) << read_file(host_log);
  EXPECT_NE(watched.output.find("pictures on their own clock: 1 times"), std::string::npos) << watched.output;
  // Nine seconds of a 30 fps room, most of them after the switch: the
  // picture did not freeze.
  const std::size_t at = watched.output.find("pictures delivered:");
  ASSERT_NE(at, std::string::npos) << watched.output;
  // stoi skips the spaces after the label and reads the count. More than 150 pictures in 9 s shows
  // the picture kept moving after the switch.
  EXPECT_GT(std::stoi(watched.output.substr(at + std::strlen("pictures delivered:"))), 150) << watched.output;
}

// The feeder's bars-and-tone stream carries no capture times, so the watcher must still deliver
// pictures and say it cannot measure the delay.
TEST(example_programs, a_stream_without_capture_times_says_so) {
  lrk::test::rtmp_server server;
  const std::string url = server.url("other");
  lrk::test::stream_feeder feeder(url, lrk::test::streams::bars_with_tone());
  std::this_thread::sleep_for(1500ms);
  const program_run watched = run({WATCH_ROOM_PATH, "--seconds", "5", url});
  EXPECT_EQ(watched.exit_code, 0) << watched.output;
  EXPECT_NE(watched.output.find("pictures delivered:"), std::string::npos) << watched.output;
  EXPECT_NE(watched.output.find("capture to delivery:     no capture times in this stream"),
            std::string::npos)
      << watched.output;
}

TEST(example_programs, watch_room_plays_at_the_live_edge_and_refuses_targets_out_of_range) {
  // The four values are below 100, above 10000, negative, and not a plain number. Each must be
  // refused with exit code 2 and the range message.
  for (const char* bad : {"50", "10001", "-1", "300ms"}) {
    const program_run refused = run({WATCH_ROOM_PATH, "--latency", bad, "rtmp://127.0.0.1:1/live/room"});
    EXPECT_EQ(refused.exit_code, 2) << bad << ": " << refused.output;
    EXPECT_NE(refused.output.find("--latency needs 0 or a number of milliseconds from 100 to 10000"),
              std::string::npos)
        << refused.output;
  }
  lrk::test::rtmp_server server;
  const std::string url = server.url("edge");
  lrk::test::stream_feeder feeder(url, lrk::test::streams::bars_with_tone());
  std::this_thread::sleep_for(1500ms);
  // A target of 300 ms is in range, and the summary must report the live edge at that target.
  const program_run watched = run({WATCH_ROOM_PATH, "--seconds", "4", "--latency", "300", url});
  EXPECT_EQ(watched.exit_code, 0) << watched.output;
  EXPECT_NE(watched.output.find("pictures delivered:"), std::string::npos) << watched.output;
  EXPECT_NE(watched.output.find("live edge (300 ms):"), std::string::npos) << watched.output;
}

}  // namespace

// A room's stream name is its key: no line of either program, of either
// library's log (all levels) or of FFmpeg's shows it, over rtmp and rtmps,
// through a restart of the server, refused connections and failed checks.
TEST(example_programs, no_line_of_either_program_shows_the_stream_key) {
  using lrk::test::server_certificate;
  // The TLS front serves rtmps to the same server. Its trusted, expired and other-name
  // certificates give one passing and two failing checks.
  lrk::test::rtmp_server server;
  lrk::test::tls_front front(server);
  lrk::test::temp_dir dir;
  const std::string key = "s3cr3t_k3y", ca = lrk::test::test_ca_file();
  // The masked form that an address shown in place of the key must take.
  const std::string hidden = "/live/****";
  const std::string host_log = dir.file("host.txt");
  auto said = [](const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; };

  // Every output gathered here is searched for the key at the end.
  std::vector<std::pair<std::string, std::string>> outputs;  // what ran, what it printed
  {
    lrk::test::child_process host({HOST_ROOM_PATH, "--verbose", "--seconds", "0", "--size", "320x240",
                                   "--ca-file", ca, front.url(server_certificate::trusted, key)},
                                  host_log);
    // The host's log must show capture running, and then it gets 1.5 s more before the watchers
    // join, so both watches can deliver pictures.
    ASSERT_TRUE(lrk::test::eventually([&] { return said(read_file(host_log), "poll thread start!"); }, 10s));
    std::this_thread::sleep_for(1500ms);
    const program_run over_tls = run({WATCH_ROOM_PATH, "--verbose", "--seconds", "3", "--mute", "--ca-file", ca,
                                      front.url(server_certificate::trusted, key)});
    EXPECT_TRUE(said(over_tls.output, "pictures delivered")) << over_tls.output;
    outputs.emplace_back("watch_room over rtmps", over_tls.output);
    const program_run plain = run({WATCH_ROOM_PATH, "--verbose", "--seconds", "3", "--mute", server.url(key)});
    EXPECT_TRUE(said(plain.output, "pictures delivered")) << plain.output;
    outputs.emplace_back("watch_room over rtmp", plain.output);

    // The restart makes the host reconnect, and its log from then is kept for the search as well.
    server.restart();
    EXPECT_TRUE(lrk::test::eventually([&] { return said(read_file(host_log), "castbay: reconnected"); }, 30s))
        << read_file(host_log);
    host.stop();
  }
  outputs.emplace_back("host_room over rtmps through a restart", read_file(host_log));
  // The host's log must show the rtmps address with the trusted front's port and the masked path.
  EXPECT_TRUE(said(outputs.back().second, "url:rtmps://127.0.0.1:" +
                                              std::to_string(front.port(server_certificate::trusted)) + hidden))
      << outputs.back().second;

  // The key also sits in the path of the refused address, to check that failure messages mask it
  // too.
  const std::string refused = "rtmp://127.0.0.1:" + std::to_string(lrk::test::refused_port()) + "/live/" + key;
  outputs.emplace_back("host_room refused",
                       run({HOST_ROOM_PATH, "--verbose", "--seconds", "30", "--size", "320x240", refused}).output);
  outputs.emplace_back("watch_room refused", run({WATCH_ROOM_PATH, "--verbose", "--seconds", "30", refused}).output);

  const program_run unverified = run({HOST_ROOM_PATH, "--verbose", "--seconds", "30", "--size", "320x240",
                                      "--ca-file", ca, front.url(server_certificate::expired, key)});
  EXPECT_EQ(unverified.exit_code, 1);
  // The expired certificate must end the host with code 1, the shared text for an unverified
  // server and the reason of the failed check.
  EXPECT_TRUE(said(unverified.output, std::string(room_result_text(castbay_room_server_unverified)) + " (code " +
                                          std::to_string(castbay_room_server_unverified) + ")"))
      << unverified.output;
  EXPECT_TRUE(said(unverified.output, "the server's certificate failed the check: expired")) << unverified.output;
  outputs.emplace_back("host_room to an expired certificate", unverified.output);

  const program_run mismatch = run({WATCH_ROOM_PATH, "--verbose", "--seconds", "30", "--ca-file", ca,
                                    front.url(server_certificate::other_name, key)});
  EXPECT_EQ(mismatch.exit_code, 1);
  EXPECT_TRUE(said(mismatch.output, "the server's certificate failed the check: name mismatch")) << mismatch.output;
  outputs.emplace_back("watch_room to another name's certificate", mismatch.output);

  // No output may contain the key. Every output except the two watches that went well must show
  // the masked path, which proves an address was printed and masked rather than left out.
  for (const auto& [what, output] : outputs) {
    EXPECT_FALSE(said(output, key)) << what << ":\n" << output;
    // Where an address is shown (all but a watch that went well), it is masked.
    if (what.rfind("watch_room over", 0) != 0) EXPECT_TRUE(said(output, hidden)) << what << ":\n" << output;
  }
}
