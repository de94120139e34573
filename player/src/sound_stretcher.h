// Plays sound faster with its pitch kept, for a catch-up: FFmpeg's abuffer
// -> atempo -> abuffersink, in interleaved S16, retuned at run time with
// atempo's "tempo" command. atempo stamps its output by the samples it has
// produced; what comes out here is stamped with the stream time it stands
// for (the input consumed), so that pictures timed by the sound stay with
// it. Play thread only.
#pragma once

#include <deque>
#include <optional>

#include "codec/av_holders.h"

class sound_stretcher {
 public:
  // Samples per frame that comes out (the last one of a run may be shorter).
  static constexpr int output_samples = 1024;

  sound_stretcher() = default;
  ~sound_stretcher();
  sound_stretcher(const sound_stretcher&) = delete;
  sound_stretcher& operator=(const sound_stretcher&) = delete;

  // True while the filter holds sound or stretched frames wait for pull().
  bool running() const { return graph_ != nullptr || !pending_.empty(); }
  // Stretched frames wait for pull().
  bool has_output() const { return !pending_.empty(); }
  double tempo() const { return tempo_; }
  // The stream time (ms) where the sound taken so far ends; none while
  // nothing taken is on its way out.
  std::optional<int64_t> taken_until() const;


  // The speed for what is pushed from now on (1 to 2).
  void set_tempo(double tempo);
  // Takes one S16 frame whose pts is in ms. A frame of another rate or
  // channel count first lets out all the filter holds, then starts afresh.
  // False (nothing taken) when no filter can be built for the frame: the
  // caller delivers it as it is.
  bool push(const AVFrame& frame);
  // The next stretched frame, its pts the stream time in ms of its first
  // sample; null when none is ready.
  lrk::av_frame_ptr pull();
  // No more input: what the filter holds comes out through pull().
  void finish();
  // Drops the filter and all it holds.
  void discard();

 private:
  bool build(const AVFrame& format);
  void collect();  // moves what the sink has ready to pending_
  void release_graph();

  lrk::av_filter_graph_ptr graph_;
  AVFilterContext* source_ = nullptr;  // owned by graph_
  AVFilterContext* stretch_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  int sample_rate_ = 0;
  int channels_ = 0;
  int64_t samples_in_ = 0;  // the source's own time line, in samples

  double tempo_ = 1.0;
  bool has_position_ = false;
  double position_ms_ = 0;  // the stream time of the next sample to come out
  bool has_input_end_ = false;
  double input_end_ms_ = 0; // the stream time where the input taken so far ends
  std::deque<lrk::av_frame_ptr> pending_;  // out of the filter, not yet pulled
};
