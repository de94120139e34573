/*
 * Records what the capture host reports through the callback interface, so a test thread can read
 * it while capture threads keep writing. Each on_* method appends to its own list while holding
 * lock_, and each getter copies its list out under the same lock. The caller therefore gets a
 * consistent snapshot that stays valid after the lock is released and is unaffected by later
 * callbacks.
 */
#include "recording_callback.h"

#include <algorithm>

#include <cstdarg>

#include "common/printf_text.h"

namespace capture_test {

void recording_callback::on_log(int level, std::string format, ...) {
  va_list args;
  va_start(args, format);
  // The text is formatted before the lock is taken, so the lock is held only for the append.
  std::string text = lrk::vprintf_text(format.c_str(), args);
  va_end(args);
  std::lock_guard lock(lock_);
  lines_.push_back({level, format, std::move(text)});
}

void recording_callback::on_status(int code) {
  std::lock_guard lock(lock_);
  statuses_.push_back(code);
}

void recording_callback::on_video_format(int width, int height, int bits) {
  std::lock_guard lock(lock_);
  notices_.push_back({true, width, height, bits});
}

void recording_callback::on_audio_format(int channels, int sample_rate, int bits) {
  std::lock_guard lock(lock_);
  notices_.push_back({false, channels, sample_rate, bits});
}

// Every size is kept, but last_video_ holds only the newest frame, and each call replaces its
// bytes.
void recording_callback::on_video_frame(unsigned char* data, int size) {
  std::lock_guard lock(lock_);
  video_sizes_.push_back(size);
  last_video_.assign(data, data + size);
}

// The cap is checked before appending, so the record can pass 64 MiB by up to one frame: at 64 MiB
// minus one byte, a 4096-byte frame is still appended whole.
void recording_callback::on_audio_frame(unsigned char* data, int size) {
  std::lock_guard lock(lock_);
  audio_sizes_.push_back(size);
  // A bounded record: a long room must not grow the test's memory without end.
  if (audio_bytes_.size() < (std::size_t{64} << 20)) audio_bytes_.insert(audio_bytes_.end(), data, data + size);
}

std::vector<format_notice> recording_callback::notices() const {
  std::lock_guard lock(lock_);
  return notices_;
}

std::vector<int> recording_callback::video_frame_sizes() const {
  std::lock_guard lock(lock_);
  return video_sizes_;
}

std::vector<int> recording_callback::audio_frame_sizes() const {
  std::lock_guard lock(lock_);
  return audio_sizes_;
}

std::vector<unsigned char> recording_callback::last_video_frame() const {
  std::lock_guard lock(lock_);
  return last_video_;
}

std::vector<unsigned char> recording_callback::audio_bytes() const {
  std::lock_guard lock(lock_);
  return audio_bytes_;
}

// rfind(prefix, 0) matches only at position 0, so this is a starts-with test. Only level-0 lines
// are searched, and an empty prefix matches every one of them.
std::vector<std::string> recording_callback::texts_starting(const std::string& prefix) const {
  std::lock_guard lock(lock_);
  std::vector<std::string> found;
  for (const log_line& l : lines_)
    if (l.level == 0 && l.text.rfind(prefix, 0) == 0) found.push_back(l.text);
  return found;
}

std::vector<log_line> recording_callback::lines() const {
  std::lock_guard lock(lock_);
  return lines_;
}

std::vector<std::string> recording_callback::formats(int level) const {
  std::lock_guard lock(lock_);
  std::vector<std::string> found;
  for (const log_line& l : lines_)
    if (l.level == level) found.push_back(l.format);
  return found;
}

std::vector<int> recording_callback::statuses() const {
  std::lock_guard lock(lock_);
  return statuses_;
}

// Counts over a snapshot of the statuses, giving 0 for a code that was never reported.
int reported(const recording_callback& host, int code) {
  const std::vector<int> all = host.statuses();
  return static_cast<int>(std::count(all.begin(), all.end(), code));
}

}  // namespace capture_test
