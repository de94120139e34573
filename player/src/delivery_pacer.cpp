#include "delivery_pacer.h"

#include <algorithm>
#include <climits>

namespace {

int clamp_to_int(int64_t ms) { return ms > INT_MAX ? INT_MAX : ms < INT_MIN ? INT_MIN : static_cast<int>(ms); }

}  // namespace

void delivery_pacer::run_pass(frame_cache& cache, const pass_conditions& conditions,
                              std::atomic<int32_t>& outstanding, delivery_sink& sink) {
  if (conditions.limits.on() || catching_up_) live_edge_step(cache, conditions, sink);
  sound_step(cache, conditions.muted, outstanding, sink);
  picture_step(cache, conditions, sink);
}

int64_t delivery_pacer::backlog_ms(const frame_cache& cache, const pass_conditions& conditions) const {
  const std::optional<int64_t>& newest = conditions.newest_pacing();
  if (!newest) return 0;
  int64_t head;
  if (conditions.sound_paced()) {
    if (sound_handed_over_)
      head = last_sound_pts_;
    else if (!cache.sounds().empty() && cache.sounds().front()->pts != AV_NOPTS_VALUE)
      head = cache.sounds().front()->pts;
    else
      return 0;
  } else if (picture_handed_over_) {
    head = last_picture_pts_;
  } else if (!cache.pictures().empty()) {
    head = cache.pictures().front()->pts;
  } else {
    return 0;
  }
  int64_t backlog;
  if (__builtin_sub_overflow(*newest, head, &backlog)) return INT64_MAX;
  return backlog;
}

int64_t delivery_pacer::waiting_ms(const frame_cache& cache, const pass_conditions& conditions) const {
  const int64_t backlog = backlog_ms(cache, conditions);
  const std::optional<int64_t> taken = stretcher_.taken_until();
  if (!conditions.sound_paced() || !taken || !sound_handed_over_ || *taken <= last_sound_pts_) return backlog;
  return std::max<int64_t>(0, backlog - (*taken - last_sound_pts_));
}

void delivery_pacer::live_edge_step(frame_cache& cache, const pass_conditions& conditions,
                                    delivery_sink& sink) {
  const live_edge_limits& limits = conditions.limits;
  int64_t backlog = backlog_ms(cache, conditions);
  const std::optional<int64_t>& newest = conditions.newest_pacing();
  const bool in_burst = newest && burst_.arriving(*newest, conditions.now);
  const bool drained = conditions.sound_paced() ? cache.sounds().empty() : cache.pictures().empty();
  switch (next_live_edge_action(backlog, catching_up_, limits, in_burst, drained)) {
    case live_edge_action::jump:
      sink.report(jumped, clamp_to_int(backlog));
      // Both lists lose the same stretch of time, so sound and pictures
      // stay aligned; what the filter holds is older still.
      cache.drop_older_than(*newest - limits.target_ms);
      stretcher_.discard();
      clock_.restart();
      sound_handed_over_ = false;
      picture_handed_over_ = false;
      // From the target, a catch-up takes it the rest of the way.
      backlog = backlog_ms(cache, conditions);
      if (!catching_up_ && backlog > limits.settle_ms) {
        catching_up_ = true;
        sink.report(catch_up_started, clamp_to_int(backlog));
      }
      break;
    case live_edge_action::start_catch_up:
      catching_up_ = true;
      sink.report(catch_up_started, clamp_to_int(backlog));
      break;
    case live_edge_action::end_catch_up:
      catching_up_ = false;
      stretcher_.finish();
      sink.report(catch_up_ended, clamp_to_int(backlog));
      break;
    case live_edge_action::keep:
      break;
  }
  tempo_ = catching_up_ ? catch_up_tempo(waiting_ms(cache, conditions), limits) : 1.0;
  if (catching_up_) stretcher_.set_tempo(tempo_);
}

void delivery_pacer::sound_step(frame_cache& cache, bool muted, std::atomic<int32_t>& outstanding,
                                delivery_sink& sink) {
  const auto& sounds = cache.sounds();
  if (muted) {
    stretcher_.discard();
    while (!sounds.empty() && outstanding.load() < max_outstanding_sound) {
      if (sounds.size() <= muted_sound_backlog) return;
      cache.pop_sound();
    }
    return;
  }
  while (outstanding.load() < max_outstanding_sound) {
    // What the filter let out goes first: it is older than the cache.
    if (lrk::av_frame_ptr stretched = stretcher_.pull()) {
      deliver_sound(*stretched, outstanding, sink);
      continue;
    }
    if (sounds.empty()) return;
    const AVFrame& frame = *sounds.front();
    if (!(catching_up_ && stretcher_.push(frame))) deliver_sound(frame, outstanding, sink);
    cache.pop_sound();
  }
}

void delivery_pacer::deliver_sound(const AVFrame& frame, std::atomic<int32_t>& outstanding,
                                   delivery_sink& sink) {
  outstanding.fetch_add(1);
  // A frame without a timestamp does not move the sound clock.
  if (frame.pts != AV_NOPTS_VALUE) {
    last_sound_pts_ = frame.pts;
    sound_handed_over_ = true;
  }
  sink.deliver_sound(frame);
}

void delivery_pacer::picture_step(frame_cache& cache, const pass_conditions& conditions,
                                  delivery_sink& sink) {
  const auto& pictures = cache.pictures();
  // In live-edge mode a picture far behind the sound, with the next one
  // due too, would only keep the pictures behind: it is dropped.
  if (conditions.limits.on() && conditions.sound_paced())
    while (pictures.size() >= 2 && pictures[1]->pts + sound_lead_ms < last_sound_pts_ &&
           pictures[0]->pts + sound_lead_ms + late_picture_ms < last_sound_pts_)
      cache.pop_picture();
  if (pictures.empty() || !picture_due(*pictures.front(), conditions)) return;
  last_picture_pts_ = pictures.front()->pts;
  picture_handed_over_ = true;
  sink.deliver_picture(*pictures.front());
  cache.pop_picture();
}

bool delivery_pacer::picture_due(const AVFrame& picture, const pass_conditions& conditions) {
  if (conditions.has_audio && picture.pts + sound_lead_ms < last_sound_pts_) return true;
  if (!conditions.has_audio || conditions.muted) return clock_.due(picture.pts, conditions.now, tempo_);
  return false;  // sound is playing and has not yet passed this picture
}
