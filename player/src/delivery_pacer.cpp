#include "delivery_pacer.h"

#include <algorithm>
#include <climits>

#include "saturating.h"

namespace {

int clamp_to_int(int64_t ms) { return ms > INT_MAX ? INT_MAX : ms < INT_MIN ? INT_MIN : static_cast<int>(ms); }

// The step of the clock's return to the sound while the stream's picture
// interval is not known yet.
constexpr int64_t default_picture_interval_ms = 40;

}  // namespace

void delivery_pacer::run_pass(frame_cache& cache, const pass_conditions& conditions,
                              std::atomic<int32_t>& outstanding, delivery_sink& sink) {
  watch_sound(cache, conditions, sink);
  if (conditions.limits.on() || catching_up_) live_edge_step(cache, conditions, sink);
  sound_step(cache, conditions.muted, outstanding, sink);
  picture_step(cache, conditions, sink);
}

void delivery_pacer::watch_sound(const frame_cache& cache, const pass_conditions& conditions,
                                 delivery_sink& sink) {
  if (!conditions.sound_paced()) {
    // Muted or without sound, the pictures' own clock is the rule anyway.
    pictures_ = picture_pacing::by_sound;
    return;
  }
  // Picture time read since the sound last moved on: a gap measured on the
  // stream, so a stall of both streams is none, and whichever the muxer or
  // the publisher's encoders put ahead makes no difference.
  if (conditions.newest_sound != sound_seen_) {
    sound_seen_ = conditions.newest_sound;
    pictures_at_sound_ = conditions.newest_picture;
  }
  if (!conditions.newest_picture) return;
  if (!pictures_at_sound_) pictures_at_sound_ = conditions.newest_picture;
  const int64_t past = saturating_sub(*conditions.newest_picture, *pictures_at_sound_);
  const int64_t bound = missing_sound_bound_ms(conditions.limits.on(), sound_lead_ms);
  const bool missing = ::sound_missing(pictures_ == picture_pacing::own_clock, past, bound);
  switch (pictures_) {
    case picture_pacing::by_sound:
      if (!missing) return;
      stand_in_.start(where_pictures_stand(cache, conditions), conditions.now);
      break;
    case picture_pacing::rejoining:
      if (!missing) return;
      break;  // gone again: the clock goes on from where it was steered
    case picture_pacing::own_clock:
      // Back once it has kept coming for half the bound: a few stray
      // frames (an encoder's last ones, let out late) are no return.
      if (missing) {
        pictures_at_return_.reset();
        return;
      }
      if (!pictures_at_return_) pictures_at_return_ = conditions.newest_picture;
      if (saturating_sub(*conditions.newest_picture, *pictures_at_return_) < bound / 2 || !sound_since_missing_) return;
      pictures_ = picture_pacing::rejoining;
      sink.report(pictures_follow_sound,
                  clamp_to_int(saturating_sub(saturating_sub(last_sound_pts_, sound_lead_ms), stand_in_.now_ms())));
      return;
  }
  pictures_ = picture_pacing::own_clock;
  sound_since_missing_ = false;
  pictures_at_return_.reset();
  sink.report(pictures_on_own_clock, clamp_to_int(past));
}

int64_t delivery_pacer::where_pictures_stand(const frame_cache& cache, const pass_conditions& conditions) const {
  // Where the sound clock stood, or the last picture shown where that is
  // later (the sound clock stands still while muted).
  std::optional<int64_t> at;
  if (sound_handed_over_) at = saturating_sub(last_sound_pts_, sound_lead_ms);
  if (picture_handed_over_) at = at ? std::max(*at, last_picture_pts_) : last_picture_pts_;
  if (at) return *at;
  // Nothing shown yet: the oldest waiting picture is due at once.
  return cache.pictures().empty() ? *conditions.newest_picture : cache.pictures().front()->pts;
}

int64_t delivery_pacer::backlog_ms(const frame_cache& cache, const pass_conditions& conditions) const {
  const std::optional<int64_t>& newest = newest_pacing(conditions);
  if (!newest) return 0;
  int64_t head;
  if (paced_by_sound(conditions)) {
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
  if (!paced_by_sound(conditions) || !taken || !sound_handed_over_ || *taken <= last_sound_pts_) return backlog;
  return std::max<int64_t>(0, backlog - (*taken - last_sound_pts_));
}

void delivery_pacer::live_edge_step(frame_cache& cache, const pass_conditions& conditions,
                                    delivery_sink& sink) {
  const live_edge_limits& limits = conditions.limits;
  int64_t backlog = backlog_ms(cache, conditions);
  const std::optional<int64_t>& newest = newest_pacing(conditions);
  const bool in_burst = newest && burst_.arriving(*newest, conditions.now);
  const bool drained = paced_by_sound(conditions) ? cache.sounds().empty() : cache.pictures().empty();
  switch (next_live_edge_action(backlog, catching_up_, limits, in_burst, drained)) {
    case live_edge_action::jump:
      sink.report(jumped, clamp_to_int(backlog));
      // Both lists lose the same stretch of time, so sound and pictures
      // stay aligned; what the filter holds is older still.
      cache.drop_older_than(*newest - limits.target_ms);
      stretcher_.discard();
      clock_.restart();
      if (pictures_ != picture_pacing::by_sound)
        stand_in_.start(cache.pictures().empty() ? saturating_sub(*newest, limits.target_ms) : cache.pictures().front()->pts,
                        conditions.now);
      sound_handed_over_ = false;
      picture_handed_over_ = false;
      // From the target, a catch-up takes it the rest of the way.
      backlog = backlog_ms(cache, conditions);
      if (!catching_up_ && backlog > limits.hysteresis_ms) {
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
    if (catching_up_ && stretcher_.push(frame)) {
      cache.pop_sound();
      continue;
    }
    // A frame the filter would not take may have made it let out what it
    // held, which is older: that goes first, the frame waits its turn.
    if (stretcher_.has_output()) continue;
    deliver_sound(frame, outstanding, sink);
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
    sound_since_missing_ = true;
  }
  sink.deliver_sound(frame);
}

void delivery_pacer::picture_step(frame_cache& cache, const pass_conditions& conditions,
                                  delivery_sink& sink) {
  const auto& pictures = cache.pictures();
  if (conditions.sound_paced() && pictures_ != picture_pacing::by_sound) {
    stand_in_.advance(conditions.now, tempo_);
    const int64_t step =
        conditions.picture_interval_ms > 0 ? conditions.picture_interval_ms : default_picture_interval_ms;
    if (pictures_ == picture_pacing::rejoining && stand_in_.steer(saturating_sub(last_sound_pts_, sound_lead_ms), step))
      pictures_ = picture_pacing::by_sound;
  }
  // In live-edge mode a picture far behind the sound, with the next one
  // due too, would only keep the pictures behind: it is dropped.
  if (conditions.limits.on() && conditions.sound_paced() && pictures_ == picture_pacing::by_sound)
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
  if (conditions.sound_paced() && pictures_ != picture_pacing::by_sound) return picture.pts <= stand_in_.now_ms();
  if (conditions.has_audio && picture.pts + sound_lead_ms < last_sound_pts_) return true;
  if (!conditions.has_audio || conditions.muted) return clock_.due(picture.pts, conditions.now, tempo_);
  return false;  // sound is playing and has not yet passed this picture
}
