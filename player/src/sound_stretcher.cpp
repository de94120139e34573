/*
 * Drives an FFmpeg graph of abuffer, atempo and abuffersink that is built on the first S16 frame
 * pushed and torn down by finish or discard. push gives each input frame a running sample count as
 * its pts, then collect drains the sink into pending_ and stamps each output frame with the stream
 * time in ms it stands for. That time comes from position_ms_, which moves on by the frame's
 * samples times the tempo. pull hands out pending_ in order, and finish flushes the filter before
 * releasing it, so the flushed sound still reaches pull. position_ms_ is anchored afresh for each
 * graph, while input_end_ms_ lasts until discard.
 */
#include "sound_stretcher.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

sound_stretcher::~sound_stretcher() = default;

void sound_stretcher::set_tempo(double tempo) {
  // An unchanged tempo sends no command; a change made before any graph exists is only stored, and
  // build reads it from tempo_.
  if (tempo == tempo_) return;
  tempo_ = tempo;
  if (!stretch_) return;
  char value[32];
  std::snprintf(value, sizeof value, "%.4f", tempo);
  // Retunes the running atempo in place, with the same four-decimal text build uses at creation;
  // for example 1.25 is sent as "1.2500".
  avfilter_process_command(stretch_, "tempo", value, nullptr, 0, 0);
}

bool sound_stretcher::push(const AVFrame& frame) {
  // Only S16 frames with samples and a data buffer are taken; false tells the caller to deliver
  // the frame unstretched.
  if (frame.format != AV_SAMPLE_FMT_S16 || frame.nb_samples <= 0 || !frame.buf[0]) return false;
  // A new rate or channel count flushes the old graph so its sound still comes out; the next line
  // then builds a graph for the new format.
  if (graph_ && (frame.sample_rate != sample_rate_ || frame.ch_layout.nb_channels != channels_))
    finish();
  if (!graph_ && !build(frame)) return false;

  lrk::av_frame_ptr in(av_frame_clone(&frame));
  if (!in) return false;
  // The first timed frame after a graph is built anchors the output times; untimed frames leave
  // the anchor as it stands.
  if (!has_position_ && frame.pts != AV_NOPTS_VALUE) {
    position_ms_ = static_cast<double>(frame.pts);
    has_position_ = true;
  }
  if (frame.pts != AV_NOPTS_VALUE) {
    // For example, pts 2000 with 1024 samples at 48000 Hz ends at 2000 + 21.33 = 2021.33 ms.
    input_end_ms_ = static_cast<double>(frame.pts) + frame.nb_samples * 1000.0 / frame.sample_rate;
    has_input_end_ = true;
  }
  // abuffer's time base is one over the sample rate, so counting the samples pushed gives it a
  // gapless time line whatever the stream's own timestamps are.
  in->pts = samples_in_;
  samples_in_ += frame.nb_samples;
  if (av_buffersrc_add_frame_flags(source_, in.get(), 0) < 0) {
    // The filter is in a state it cannot take more: let out what it has.
    finish();
    return false;
  }
  collect();
  return true;
}

std::optional<int64_t> sound_stretcher::taken_until() const {
  if (!running() || !has_input_end_) return std::nullopt;
  // Rounded to the nearest whole millisecond.
  return std::llround(input_end_ms_);
}

lrk::av_frame_ptr sound_stretcher::pull() {
  if (pending_.empty()) return nullptr;
  lrk::av_frame_ptr frame = std::move(pending_.front());
  pending_.pop_front();
  return frame;
}

void sound_stretcher::finish() {
  if (!graph_) return;
  // End of input: atempo lets out what it holds. A filter that refuses
  // it has nothing more to give.
  if (av_buffersrc_add_frame_flags(source_, nullptr, 0) >= 0) collect();
  // Releasing clears has_position_, so the next graph anchors on its own first timed frame.
  release_graph();
}

void sound_stretcher::discard() {
  release_graph();
  pending_.clear();
  // input_end_ms_ is forgotten only here; finish keeps it so taken_until still answers while
  // flushed frames wait in pending_.
  has_input_end_ = false;
}

bool sound_stretcher::build(const AVFrame& format) {
  const int channels = format.ch_layout.nb_channels;
  if (format.sample_rate <= 0 || channels <= 0) return false;
  AVChannelLayout layout{};
  // A layout without native order is replaced by the default layout for its channel count, because
  // abuffer is given a channel mask; with no mask at all, build fails.
  if (format.ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
    av_channel_layout_copy(&layout, &format.ch_layout);
  else
    av_channel_layout_default(&layout, channels);
  const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
  av_channel_layout_uninit(&layout);
  if (mask == 0) return false;

  lrk::av_filter_graph_ptr graph(avfilter_graph_alloc());
  if (!graph) return false;
  graph->nb_threads = 1;  // the play thread does the work, no pool of its own

  char source_args[160];
  std::snprintf(source_args, sizeof source_args,
                "time_base=1/%d:sample_rate=%d:sample_fmt=s16:channel_layout=0x%" PRIx64,
                format.sample_rate, format.sample_rate, mask);
  char tempo_args[32];
  std::snprintf(tempo_args, sizeof tempo_args, "tempo=%.4f", tempo_);
  AVFilterContext *source = nullptr, *stretch = nullptr;
  // Any failure returns before graph_ is assigned, so the local holder frees the partly built
  // graph.
  if (avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "in", source_args,
                                   nullptr, graph.get()) < 0 ||
      avfilter_graph_create_filter(&stretch, avfilter_get_by_name("atempo"), "tempo", tempo_args,
                                   nullptr, graph.get()) < 0)
    return false;
  // The sink is allocated uninitialised so that sample_fmts can be set before avfilter_init_str,
  // which keeps its output in S16.
  AVFilterContext* sink = avfilter_graph_alloc_filter(graph.get(), avfilter_get_by_name("abuffersink"), "out");
  const AVSampleFormat s16_only[] = {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_NONE};
  if (!sink || av_opt_set_int_list(sink, "sample_fmts", s16_only, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN) < 0 ||
      avfilter_init_str(sink, nullptr) < 0 || avfilter_link(source, 0, stretch, 0) < 0 ||
      avfilter_link(stretch, 0, sink, 0) < 0 || avfilter_graph_config(graph.get(), nullptr) < 0)
    return false;
  // Output comes in frames of output_samples; a flush may leave a shorter last frame.
  av_buffersink_set_frame_size(sink, output_samples);

  graph_ = std::move(graph);
  source_ = source;
  stretch_ = stretch;
  sink_ = sink;
  sample_rate_ = format.sample_rate;
  channels_ = channels;
  samples_in_ = 0;
  return true;
}

void sound_stretcher::collect() {
  for (;;) {
    lrk::av_frame_ptr out = lrk::make_frame();
    // The sink answers with an error both when it needs more input and at end of stream, and
    // either one ends this drain.
    if (!out || av_buffersink_get_frame(sink_, out.get()) < 0) return;
    if (out->nb_samples <= 0) continue;
    // Each sample that comes out stands for `tempo` samples of the stream;
    // none for a time past the input taken (the count is an estimate while
    // the speed changes).
    out->pts = std::llround(std::min(position_ms_, input_end_ms_));
    // For example, 1024 samples at 48000 Hz and tempo 1.5 move the position on by 32 ms of stream
    // time.
    position_ms_ += out->nb_samples * tempo_ * 1000.0 / sample_rate_;
    pending_.push_back(std::move(out));
  }
}

void sound_stretcher::release_graph() {
  graph_.reset();
  source_ = stretch_ = sink_ = nullptr;
  has_position_ = false;
}
