// The playback's own time line in live-edge mode. A stream whose timestamps
// go back, or leap ahead by more than a limit between two frames (a
// publisher restarted under the same name, or one that reconnected while
// the watcher stayed), starts a new time line that continues right after
// the newest time seen, so the player neither waits for the future nor
// takes old data for new. The other stream joins the new time line when its
// own timestamps break at the same place, which keeps sound and pictures
// aligned. Poll thread only.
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

 private:
  struct stream_state {
    bool seen = false;
    int64_t last_pts = 0;  // the stream's own time of its last frame
    int epoch = 0;         // the time line its frames are on
    int64_t offset = 0;    // added to its own time
  };

  std::array<stream_state, 2> streams_{};
  int epoch_ = 0;
  int64_t epoch_offset_ = 0;    // the offset of the newest time line
  int64_t epoch_start_pts_ = 0; // the own time of the frame that began it
  bool has_newest_ = false;
  int64_t newest_ = 0;          // the newest time handed out
};
