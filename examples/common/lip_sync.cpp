#include "lip_sync.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "time_strip/time_strip.h"
#include "time_strip/tone_marks.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Turns this far apart (ms) pair into a whole second's mark; the bounds
// leave room for a watcher that plays the sound up to 1.25 times faster.
constexpr double whole_pair_min_ms = 75, whole_pair_max_ms = 125;
constexpr double half_pair_min_ms = 35, half_pair_max_ms = 70;

// The windows either side of a turn point this far apart, at least (cos).
constexpr double turn_cosine = -0.7;

}  // namespace

tone_mark_reader::tone_mark_reader(int sample_rate, int channels, double tone_hz)
    : rate_(sample_rate > 0 ? sample_rate : 1),
      channels_(channels > 0 ? channels : 1),
      step_(2 * pi * tone_hz / rate_),
      hop_(std::max(1, rate_ / 2000)) {}

void tone_mark_reader::on_sound(const std::int16_t* interleaved, std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) {
    // One channel is enough: the marks are in all of them.
    const double x = interleaved[f * channels_];
    const double phase = std::fmod(step_ * static_cast<double>(frames_), 2 * pi);
    hop_i_ += x * std::cos(phase);
    hop_q_ += x * std::sin(phase);
    ++frames_;
    if (++in_hop_ == hop_) end_hop();
  }
}

void tone_mark_reader::end_hop() {
  hops_.emplace_back(hop_i_, hop_q_);
  hop_i_ = hop_q_ = 0;
  in_hop_ = 0;
  if (hops_.size() > hops_per_window) hops_.pop_front();
  if (hops_.size() < hops_per_window) return;
  window w;
  for (const auto& [i, q] : hops_) {
    w.i += i;
    w.q += q;
  }
  w.centre = static_cast<double>(frames_) - hops_per_window * hop_ / 2.0;
  windows_.push_back(w);
  if (windows_.size() > 2 * hops_per_window + 1) windows_.pop_front();

  const double amplitude = std::hypot(w.i, w.q);
  if (level_ == 0 || amplitude > level_ / 4) level_ = level_ == 0 ? amplitude : 0.98 * level_ + 0.02 * amplitude;
  if (windows_.size() <= hops_per_window) return;

  // Two windows side by side, each on one side of a turn, point opposite ways.
  const std::size_t after_index = windows_.size() - 1;
  const std::size_t before_index = after_index - hops_per_window;
  const window& before = windows_[before_index];
  const window& after = windows_[after_index];
  const double a_before = std::hypot(before.i, before.q);
  const double a_after = std::hypot(after.i, after.q);
  if (a_before < level_ / 2 || a_after < level_ / 2 || w.centre < quiet_until_) return;
  if ((before.i * after.i + before.q * after.q) / (a_before * a_after) > turn_cosine) return;

  // The turn is where the windows between them, seen along the phase
  // before it, change sign: a window centred on it holds as much of each.
  auto along = [&](const window& v) { return v.i * before.i + v.q * before.q; };
  for (std::size_t j = before_index; j < after_index; ++j) {
    const double p = along(windows_[j]);
    const double next = along(windows_[j + 1]);
    if (p > 0 && next <= 0) {
      const double at =
          windows_[j].centre + (windows_[j + 1].centre - windows_[j].centre) * p / (p - next);
      found_turn(at);
      // A turn is counted once.
      quiet_until_ = at + rate_ * 0.02;
      return;
    }
  }
}

void tone_mark_reader::found_turn(double frame) {
  turns_.push_back(frame);
  while (paired_ + 1 < turns_.size()) {
    const double first = turns_[paired_];
    const double second = turns_[paired_ + 1];
    const double apart_ms = (second - first) * 1000.0 / rate_;
    if (apart_ms >= whole_pair_min_ms && apart_ms <= whole_pair_max_ms) {
      marks_.push_back({first, time_strip::whole_second_mark_ms});
      marks_.push_back({second, time_strip::whole_second_mark_ms + time_strip::whole_second_span_ms});
      paired_ += 2;
    } else if (apart_ms >= half_pair_min_ms && apart_ms < half_pair_max_ms) {
      marks_.push_back({first, time_strip::half_second_mark_ms});
      marks_.push_back({second, time_strip::half_second_mark_ms + time_strip::half_second_span_ms});
      paired_ += 2;
    } else {
      // The first turn of a pair cut off, or a stray one.
      ++paired_;
    }
  }
}

std::optional<double> tone_mark_reader::capture_ms_at(double frame, std::uint32_t near_ms) const {
  if (marks_.empty()) return std::nullopt;
  auto later = std::lower_bound(marks_.begin(), marks_.end(), frame,
                                [](const mark& m, double f) { return m.frame < f; });
  const mark* nearest = nullptr;
  if (later != marks_.end()) nearest = &*later;
  if (later != marks_.begin() &&
      (!nearest || frame - std::prev(later)->frame < nearest->frame - frame))
    nearest = &*std::prev(later);
  const double from_mark_ms = (frame - nearest->frame) * 1000.0 / rate_;
  if (std::abs(from_mark_ms) > 600) return std::nullopt;
  // The mark's second: the one whose mark lies nearest to where `near_ms`
  // puts it.
  const double guess = static_cast<double>(near_ms) - from_mark_ms;
  const double second = std::round((guess - nearest->ms_in_second) / 1000.0);
  return second * 1000.0 + nearest->ms_in_second + from_mark_ms;
}

void lip_sync::on_audio_format(int channels, int sample_rate) {
  std::lock_guard lock(mutex_);
  if (channels <= 0 || sample_rate <= 0) return;
  reader_.emplace(sample_rate, channels);
  channels_ = channels;
  sound_seen_ = false;
  first_since_picture_.reset();
}

void lip_sync::on_sound(const unsigned char* data, int size) {
  std::lock_guard lock(mutex_);
  if (!reader_ || !data || size <= 0) return;
  // Whole frames of 16-bit samples, as the player delivers them.
  const std::size_t frames = static_cast<std::size_t>(size) / 2 / static_cast<std::size_t>(channels_);
  samples_.resize(frames * static_cast<std::size_t>(channels_));
  std::copy_n(data, samples_.size() * 2, reinterpret_cast<unsigned char*>(samples_.data()));
  last_buffer_start_ = reader_->frames();
  if (!first_since_picture_) first_since_picture_ = last_buffer_start_;
  sound_seen_ = true;
  reader_->on_sound(samples_.data(), frames);
}

void lip_sync::on_bottom_up_picture(const unsigned char* bytes, int width, int height) {
  const std::optional<std::uint32_t> captured = time_strip::read_bottom_up_bgr24(bytes, width, height);
  std::lock_guard lock(mutex_);
  ++pictures_seen_;
  const std::uint64_t sound_frame = first_since_picture_.value_or(last_buffer_start_);
  first_since_picture_.reset();
  // A strip the encoder carried over from an earlier picture is that
  // picture's, shown again.
  if (!captured || !sound_seen_ || !freshness_.is_fresh(*captured)) return;
  pictures_.push_back({*captured, sound_frame});
}

std::vector<double> lip_sync::offsets_ms() const {
  std::lock_guard lock(mutex_);
  std::vector<double> offsets;
  if (!reader_) return offsets;
  for (const picture& p : pictures_)
    if (const std::optional<double> sound = reader_->capture_ms_at(static_cast<double>(p.sound_frame), p.captured_ms))
      offsets.push_back(static_cast<double>(p.captured_ms) - *sound);
  return offsets;
}

lip_sync_summary lip_sync::summary() const {
  std::vector<double> offsets = offsets_ms();
  lip_sync_summary summary;
  {
    std::lock_guard lock(mutex_);
    summary.pictures = pictures_seen_;
  }
  summary.read = offsets.size();
  if (offsets.empty()) return summary;
  std::sort(offsets.begin(), offsets.end());
  auto at = [&](double share) {
    return offsets[std::min(offsets.size() - 1, static_cast<std::size_t>(share * offsets.size()))];
  };
  summary.median_ms = at(0.5);
  summary.p5_ms = at(0.05);
  summary.p95_ms = at(0.95);
  return summary;
}

std::string lip_sync::describe(const lip_sync_summary& summary) {
  if (summary.read == 0) return "no capture times in this room's pictures and sound";
  char line[200];
  std::snprintf(line, sizeof line,
                "pictures %+.0f ms from the sound delivered with them (median; 5th %+.0f, 95th %+.0f; "
                "%llu of %llu pictures read)",
                summary.median_ms, summary.p5_ms, summary.p95_ms,
                static_cast<unsigned long long>(summary.read),
                static_cast<unsigned long long>(summary.pictures));
  return line;
}
