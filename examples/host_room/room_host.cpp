/*
 * Receives the capture manager's callbacks and keeps what the host application prints at the end:
 * formats, frame and buffer counts, refused packets, outage and link tallies, and optionally the
 * latest frame. Callbacks arrive on the library's threads while main's poll loop calls
 * sample_link, so every tally is updated and read under one mutex, and each reader returns a copy
 * taken under that lock. on_log takes no lock; it only sets the atomic preview_failed_ and prints.
 */
#include "room_host.h"

#include <cstdarg>
#include <cstdio>

#include "common/printf_text.h"

void room_host::on_video_format(int width, int height, int bits_per_pixel) {
  std::lock_guard lock(mutex_);
  figures_.width = width;
  figures_.height = height;
  figures_.bits_per_pixel = bits_per_pixel;
}

void room_host::on_audio_format(int channels, int sample_rate, int bits_per_sample) {
  std::lock_guard lock(mutex_);
  figures_.channels = channels;
  figures_.sample_rate = sample_rate;
  figures_.bits_per_sample = bits_per_sample;
}

void room_host::on_video_frame(unsigned char* data, int size) {
  std::lock_guard lock(mutex_);
  ++figures_.video_frames;
  figures_.video_bytes += size;
  outages_.on_picture();
  // The copy per frame is made only when a snapshot was asked for.
  if (keep_latest_) latest_.assign(data, data + size);
}

void room_host::on_audio_frame(unsigned char*, int size) {
  std::lock_guard lock(mutex_);
  ++figures_.audio_buffers;
  figures_.audio_bytes += size;
}

void room_host::on_log(int level, std::string format, ...) {
  // Preview failure is recognised by this exact level-0 message, checked before the verbosity
  // filter so it is caught even in quiet runs.
  if (level == 0 && format == "preview failed!") preview_failed_ = true;
  // Level-0 lines are always printed; all other levels only with --verbose.
  if (level != 0 && !verbose_) return;
  va_list args;
  va_start(args, format);
  const std::string line = lrk::vprintf_text(format.c_str(), args);
  va_end(args);
  std::fprintf(stderr, "castbay: %s\n", line.c_str());
}

void room_host::on_status(int code) {
  std::lock_guard lock(mutex_);
  if (code == castbay_status_video_refused) ++figures_.refused_video;
  if (code == castbay_status_audio_refused) ++figures_.refused_audio;
  // Each status is stamped with the time it arrived, so the outage tally can measure how long the
  // room was offline.
  outages_.on_status(code, outage_tally::clock::now());
  link_.on_status(code);
  if (code == castbay_status_congested) std::fprintf(stderr, "castbay: the link is congested\n");
  if (code == castbay_status_congestion_ended) std::fprintf(stderr, "castbay: the link keeps up again\n");
  if (code == castbay_status_reconnecting) std::fprintf(stderr, "castbay: reconnecting\n");
  if (code == castbay_status_reconnected) std::fprintf(stderr, "castbay: reconnected\n");
  if (code == castbay_status_gave_up) std::fprintf(stderr, "castbay: gave up reconnecting\n");
}

void room_host::sample_link(const castbay_link_stats& stats) {
  std::lock_guard lock(mutex_);
  link_.sample(stats, link_tally::clock::now());
}

link_tally::figures room_host::link() const {
  std::lock_guard lock(mutex_);
  // Evaluated at the moment of the call, so the figures reflect the link as of now.
  return link_.at(link_tally::clock::now());
}

outage_tally::figures room_host::outages() const {
  std::lock_guard lock(mutex_);
  return outages_.at(outage_tally::clock::now());
}

host_figures room_host::figures() const {
  std::lock_guard lock(mutex_);
  return figures_;
}

bool room_host::latest_frame(std::vector<unsigned char>& bytes, int& width, int& height,
                             int& bits_per_pixel) const {
  std::lock_guard lock(mutex_);
  // Also false whenever keep_latest_ was off, since latest_ is then never filled.
  if (latest_.empty()) return false;
  bytes = latest_;
  width = figures_.width;
  height = figures_.height;
  bits_per_pixel = figures_.bits_per_pixel;
  return true;
}
