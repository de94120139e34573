// The playback's own time line in live-edge mode. A frame whose time falls
// back, or leaps ahead, by more than a limit from where the time line
// stands (a publisher restarted under the same name, or one that
// reconnected while the watcher stayed) starts a new time line that
// continues right after the newest time seen, so the player neither waits
// for the future nor takes old data for new. Where the time line stands is
// the newer of the two streams' last times: a gap in one stream while the
// other goes on (a camera that stalls, a muted microphone), or a small step
// back, is no break, and keeps that stream where it was. The other stream
// joins a new time line when its own timestamps break at the same place,
// which keeps sound and pictures aligned. Poll thread only.
#pragma once

#include <array>
#include <cstdint>

class time_line {
 public:
  enum stream_kind { video = 0, audio = 1 };

  // The time on the playback's time line (ms) of a frame of `stream` whose
  // own time is `pts_ms`. `leap_ms` 0 detects no break (the mode is off):
  // frames keep the offset their stream has.
  int64_t map(stream_kind stream, int64_t pts_ms, int64_t leap_ms);

  // Time lines begun after the first.
  int breaks() const { return epoch_; }
  // Where the time line stands: the newer of the streams' last times (ms),
  // 0 before the first frame. It follows a publisher's restart also where
  // no break is seen (the mode is off).
  int64_t newest() const;

 private:
  struct stream_state {
    bool seen = false;
    int64_t last = 0;    // the time on the time line of its last frame
    int epoch = 0;       // the time line its frames are on
    int64_t offset = 0;  // added to its own time
  };

  std::array<stream_state, 2> streams_{};
  int epoch_ = 0;
  int64_t epoch_offset_ = 0;    // the offset of the newest time line
  int64_t epoch_start_pts_ = 0; // the own time of the frame that began it
};
