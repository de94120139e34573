/*
 * A recording host for the player tests: each callback is stored in a shared host_record under its
 * mutex, added to a timeline of events with their times and the sound frames counted so far, and
 * signalled on its condition variable, so a test blocked in wait_for re-checks its predicate. The
 * record's query methods search logs and timeline by whole text or prefix. Options make the host
 * hang once in a callback, pass sound to a pacing callback, or acknowledge it at once.
 */
#include "player_host.h"

#include <algorithm>

#include <climits>
#include <cstdarg>
#include <cstring>
#include <thread>

#include "common/printf_text.h"

namespace lrk::test {

// Returns false when the timeout passes with the predicate still false; the predicate runs with
// the mutex held, so it reads the record's fields directly.
bool host_record::wait_for(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex);
  return changed.wait_for(lock, timeout, pred);
}

bool host_record::has_log(const std::string& text) const { return count_log(text) > 0; }

int host_record::count_log(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex);
  int n = 0;
  for (const auto& l : logs) n += l == text;
  return n;
}

int host_record::count_logs_starting(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(mutex);
  int n = 0;
  for (const auto& l : logs) n += l.rfind(prefix, 0) == 0;
  return n;
}

std::chrono::steady_clock::time_point host_record::event_time(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(mutex);
  for (size_t i = 0; i < events.size(); ++i)
    if (events[i].rfind(prefix, 0) == 0) return event_times[i];
  return {};
}

// Searches only log events, from index from on, so a test can find a later log after an earlier
// one; -1 when none.
int host_record::log_index(const std::string& prefix, size_t from) const {
  std::lock_guard<std::mutex> lock(mutex);
  for (size_t i = from; i < events.size(); ++i)
    if (events[i].rfind("log " + prefix, 0) == 0) return static_cast<int>(i);
  return -1;
}

int host_record::event_index(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(mutex);
  for (size_t i = 0; i < events.size(); ++i)
    if (events[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
  return -1;
}

recording_host::recording_host(std::shared_ptr<host_record> record, host_options options)
    : record_(std::move(record)), options_(std::move(options)) {}

// The record outlives the host; destroyed lets a test wait for the player to delete it, and any
// callback after that is counted.
recording_host::~recording_host() {
  std::lock_guard<std::mutex> lock(record_->mutex);
  record_->destroyed = true;
  record_->changed.notify_all();
}

// Callers hold record_->mutex; the timeline's three parallel vectors grow together under it.
void recording_host::event(const std::string& text) {
  record_->events.push_back(text);
  record_->last_call = std::chrono::steady_clock::now();
  record_->event_times.push_back(record_->last_call);
  record_->event_sound_frames.push_back(record_->sound_frames);
  if (record_->destroyed) ++record_->calls_after_destruction;
  record_->changed.notify_all();
}

void recording_host::on_video_format(int width, int height, int bpp) {
  std::lock_guard<std::mutex> lock(record_->mutex);
  ++record_->video_formats;
  record_->width = width;
  record_->height = height;
  event("video_format " + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bpp));
}

void recording_host::on_audio_format(int channels, int sample_rate, int bits) {
  std::lock_guard<std::mutex> lock(record_->mutex);
  ++record_->audio_formats;
  record_->channels = channels;
  record_->sample_rate = sample_rate;
  event("audio_format " + std::to_string(channels) + " " + std::to_string(sample_rate) + " " +
        std::to_string(bits));
}

void recording_host::on_video_frame(unsigned char* data, int size) {
  uint64_t pictures;
  {
    std::lock_guard<std::mutex> lock(record_->mutex);
    // Checked before the count is raised, so only the first picture records this event.
    if (record_->pictures == 0) event("first_video_frame");
    pictures = ++record_->pictures;
    // Pictures are expected at 3 bytes a pixel in the size last given by on_video_format, e.g.
    // 320x240 gives 230400 bytes.
    if (size != record_->width * record_->height * 3) ++record_->size_mismatches;
    record_->latest_picture.assign(data, data + size);
    record_->last_call = std::chrono::steady_clock::now();
    if (record_->picture_times.size() < 100000) record_->picture_times.push_back(record_->last_call);
    if (record_->destroyed) ++record_->calls_after_destruction;
    // on_picture runs with the record's mutex held, so it must not lock that mutex again.
    if (options_.on_picture) options_.on_picture(*record_, data);
    record_->changed.notify_all();
  }
  // A host that hangs in its display code, a few pictures in.
  if (options_.block_video_frame.count() > 0 && !blocked_once_ && pictures >= 3) {
    // A host blocks at most once, and only from its third picture on.
    blocked_once_ = true;
    {
      std::lock_guard<std::mutex> lock(record_->mutex);
      record_->blocking = true;
      event("blocking in video frame");
    }
    // Slept outside the lock, so the test can see blocking and call stop meanwhile.
    std::this_thread::sleep_for(options_.block_video_frame);
    std::lock_guard<std::mutex> lock(record_->mutex);
    event("unblocked");
  }
}

int recording_host::on_audio_frame(unsigned char* data, int size) {
  int frames = 0, rate = 0;
  {
    std::lock_guard<std::mutex> lock(record_->mutex);
    if (record_->sound_buffers == 0) event("first_audio_frame");
    ++record_->sound_buffers;
    // A buffer must hold whole frames of 16-bit samples: with 2 channels, 4096 bytes are 1024
    // frames; with no format yet it counts as a mismatch and as zero frames.
    if (record_->channels <= 0 || size % (record_->channels * 2) != 0) ++record_->size_mismatches;
    frames = record_->channels > 0 ? size / (record_->channels * 2) : 0;
    rate = record_->sample_rate;
    record_->last_sound_start = record_->sound_frames;
    record_->sound_frames += frames;
    const size_t n = size / 2;
    // Samples are kept while they fit in max_samples; a buffer that would overflow it is dropped
    // whole.
    if (record_->samples.size() + n <= options_.max_samples) {
      const size_t at = record_->samples.size();
      record_->samples.resize(at + n);
      std::memcpy(record_->samples.data() + at, data, n * 2);
    }
    record_->last_call = std::chrono::steady_clock::now();
    record_->changed.notify_all();
  }
  // A host that hangs in its sound output, a few buffers in.
  if (options_.block_audio_frame.count() > 0 && !audio_blocked_once_ &&
      record_->read([&] { return record_->sound_buffers; }) >= 3) {
    audio_blocked_once_ = true;
    {
      std::lock_guard<std::mutex> lock(record_->mutex);
      record_->blocking = true;
      event("blocking in audio frame");
    }
    std::this_thread::sleep_for(options_.block_audio_frame);
    std::lock_guard<std::mutex> lock(record_->mutex);
    event("unblocked");
  }
  // A pacing host acknowledges later, when the buffer would be heard, so nothing is acknowledged
  // here.
  if (options_.on_sound) {
    options_.on_sound(frames, rate);
    return 1;
  }
  // Acknowledged at once: the tests play sound faster than real time.
  if (options_.acknowledge_sound && player_) player_->audio_buffer_done(0);
  return 1;
}

namespace {
// Messages that carry the result code as an argument without a placeholder.
bool carries_bare_argument(const std::string& format) {
  // These messages come as they are, with one int after them that the text never shows.
  return format == "connect to stream timeout!" || format == "detect stream info failed!" ||
         format == "stream connected, but no stream info found!";
}
}  // namespace

// Records the formatted line, its format, and an int argument: the bare one for the messages
// above, the first one when the format has %d, otherwise INT_MIN.
void recording_host::on_log(int, std::string format, ...) {
  std::string line;
  int arg = INT_MIN;
  va_list args;
  va_start(args, format);
  if (carries_bare_argument(format)) {
    arg = va_arg(args, int);
    line = format;
  } else {
    va_list copy;
    // Reading the int from a copy leaves args at its start for the formatting below.
    va_copy(copy, args);
    if (format.find("%d") != std::string::npos) arg = va_arg(copy, int);
    va_end(copy);
    line = lrk::vprintf_text(format.c_str(), args);
  }
  va_end(args);
  std::lock_guard<std::mutex> lock(record_->mutex);
  record_->logs.push_back(line);
  record_->log_formats.push_back(format);
  record_->log_args.push_back(arg);
  event(std::string("log ") + line);
}

void recording_host::on_status(int code) {
  std::lock_guard<std::mutex> lock(record_->mutex);
  record_->statuses.push_back(code);
  event("status " + std::to_string(code));
}

void recording_host::clean() {
  std::lock_guard<std::mutex> lock(record_->mutex);
  ++record_->cleans;
  event("clean");
}

rgb pixel_at(const std::vector<unsigned char>& bgr, int width, int height, int x, int y) {
  // Rows are stored bottom up, so y counts from the top: with height 4, y 0 is row 3; bytes are
  // BGR, returned as r, g, b.
  const size_t row = static_cast<size_t>(height - 1 - y);  // bottom row first
  const unsigned char* p = bgr.data() + (row * width + x) * 3;
  return {p[2], p[1], p[0]};
}

bool near(rgb a, rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::string to_string(rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Measures the first channel only: the mean length in samples of the periods between upward zero
// crossings, and the rate divided by it; a 1 kHz tone at 44100 Hz has periods of 44 and 45
// averaging 44.1, giving 1000 Hz.
double tone_frequency(const std::vector<int16_t>& interleaved, int channels, int sample_rate) {
  if (channels <= 0 || sample_rate <= 0) return 0;
  const size_t frames = interleaved.size() / channels;
  // The periods between upward zero crossings. A test microphone turns its
  // tone's phase at marks, which makes one period short or long: only the
  // periods near the median ones count.
  std::vector<double> periods;
  size_t last = 0;
  for (size_t i = 1; i < frames; ++i) {
    const int a = interleaved[(i - 1) * channels], b = interleaved[i * channels];
    if (!(a < 0 && b >= 0)) continue;
    if (last > 0) periods.push_back(static_cast<double>(i - last));
    last = i;
  }
  if (periods.empty()) return 0;
  std::vector<double> sorted = periods;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double median = sorted[sorted.size() / 2];
  double sum = 0;
  size_t counted = 0;
  for (double period : periods) {
    // With a median of 44, a period of 30 samples is below 33 and left out.
    if (period < median * 0.75 || period > median * 1.25) continue;
    sum += period;
    ++counted;
  }
  return counted ? sample_rate / (sum / counted) : 0;
}

}  // namespace lrk::test
