// The player opens RTMP addresses only: an address a host was handed cannot
// make it read local files or reach other services.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "http_gate.h"
#include "player_fixture.h"
#include "process.h"

extern "C" {
#include <libavutil/error.h>
}

namespace lrk::test {
namespace {

// Counts every open or read of one file from the moment it is made.
class file_watch {
 public:
  // Made non-blocking so that events() can drain what is queued and return instead of waiting; if
  // inotify cannot start, fd_ stays negative and watching() reports it.
  explicit file_watch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK)) {
    if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~file_watch() {
    if (fd_ >= 0) close(fd_);
  }
  bool watching() const { return fd_ >= 0; }
  // The events since the last call.
  int events() {
    // Aligned for inotify_event so each record header in the buffer can be read in place.
    alignas(inotify_event) char buffer[4096];
    int count = 0;
    // Reads until the queue is empty: on the non-blocking descriptor an empty queue makes read
    // fail, which ends the loop.
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      // Each record is a fixed header followed by len name bytes, so the next record starts that
      // far on.
      for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
        ++count;
    }
    return count;
  }

 private:
  int fd_;
};

TEST_F(player_fixture, addresses_outside_the_rtmp_family_fail_without_any_io) {
  register_host();
  http_gate web(100);
  const std::string gate_url = web.url();  // http://127.0.0.1:PORT/publish
  const std::string host_port = gate_url.substr(7, gate_url.rfind('/') - 7);
  const std::string flv = dir.file("room.flv");
  {
    // A real FLV file, so an address that reached the file would find something to open and demux.
    child_process make({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        "testsrc=size=160x120:rate=25", "-t", "1", "-c:v", "libx264", "-f", "flv", flv});
    ASSERT_EQ(make.wait(60s), 0) << "ffmpeg could not make " << flv;
  }
  // The watch starts after ffmpeg has finished writing, so only opens made by the player are
  // counted.
  file_watch watch(flv);
  ASSERT_TRUE(watch.watching());

  const std::vector<std::string> addresses = {
      "http://" + host_port + "/x.flv", "HTTP://" + host_port + "/x.flv", "https://" + host_port + "/x.flv",
      "tcp://" + host_port,             "file://" + flv,                  "file:" + flv,
      flv,                              " rtmp://" + host_port + "/live/room",
      "rtmpe://" + host_port + "/live/room",
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    const size_t logs_before = record->read([&] { return record->log_formats.size(); });
    EXPECT_EQ(player->play(address.c_str()), vidlark_play_connect_failed);
    {
      std::lock_guard<std::mutex> lock(record->mutex);
      // Each refused address adds exactly three messages, the last carrying the protocol error.
      ASSERT_EQ(record->log_formats.size(), logs_before + 3);
      const std::vector<std::string> added(record->log_formats.begin() + logs_before, record->log_formats.end());
      EXPECT_EQ(added, (std::vector<std::string>{"is opening rtmp player...", "is connecting to stream!",
                                                 "connect to stream failed!, ret = %d"}));
      EXPECT_EQ(record->log_args.back(), AVERROR(EPROTONOSUPPORT));
    }
    EXPECT_EQ(player->is_ended(), 1);
    EXPECT_EQ(player->stop(), 0);
  }
  // A null address keeps the refused one, and is refused again.
  EXPECT_EQ(player->play(nullptr), vidlark_play_connect_failed);
  // The null play logs no new argument, so the last one is still the earlier refusal's error.
  EXPECT_EQ(record->read([&] { return record->log_args.back(); }), AVERROR(EPROTONOSUPPORT));
  EXPECT_EQ(player->stop(), 0);

  EXPECT_EQ(web.requests(), 0) << "the HTTP listener saw a connection";
  EXPECT_EQ(watch.events(), 0) << "the FLV file was opened";
  EXPECT_EQ(record->read([&] { return record->video_formats + record->audio_formats; }), 0);
  // The watch does see an open: the zero above is not for want of looking.
  { child_process peek({"head", "-c", "1", flv}); ASSERT_EQ(peek.wait(10s), 0); }
  // Opening the file with another process must register, proving the watch works.
  EXPECT_GT(watch.events(), 0);
}

TEST_F(player_fixture, an_rtmp_scheme_in_capitals_plays_the_room) {
  register_host();
  feed("room", streams::bars_with_tone());
  std::string url = server.url("room");
  // A prefix check: rfind starting at position 0 matches only at the start.
  ASSERT_EQ(url.rfind("rtmp://", 0), 0u);
  url.replace(0, 4, "RTMP");
  ASSERT_EQ(player->play(url.c_str()), vidlark_play_ok);
  EXPECT_TRUE(wait_for([&] { return record->pictures >= 3 && record->sound_buffers >= 3; }));
  EXPECT_EQ(player->stop(), 0);
}

}  // namespace
}  // namespace lrk::test
