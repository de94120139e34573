#include "publish/packet_sender.h"

#include "common/thread_launch.h"

namespace {

constexpr std::chrono::milliseconds idle_wait{50};
// A measure needs this much time with packets waiting: shorter windows see
// the socket's own buffer more than the link.
constexpr std::chrono::seconds window_length{1};

}  // namespace

bool packet_sender::send_to(output_session* session) {
  session_ = session;
  key_written_ = false;
  failed_ = false;
  if (thread_.joinable()) return true;
  stopping_ = false;
  queue_.reopen();
  thread_ = lrk::try_launch(lrk::system_threads(), [this] { run(); });
  return thread_.joinable();
}

void packet_sender::finish(clock::time_point deadline) {
  while (thread_.joinable() && !failed_ && (!queue_.empty() || writing_) && clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stopping_ = true;
  queue_.close();
  // A write still in progress at the deadline is cut; one that finished
  // leaves the connection usable for the trailer.
  if (writing_ && clock::now() >= deadline)
    if (output_session* session = session_.load()) session->cut();
  if (thread_.joinable()) thread_.join();
  session_ = nullptr;
}

void packet_sender::stop() {
  stopping_ = true;
  queue_.close();
  if (output_session* session = session_.load()) session->cut();
  if (thread_.joinable()) thread_.join();
  session_ = nullptr;
}

void packet_sender::halt() {
  failed_ = true;
  if (output_session* session = session_.load()) session->cut();
  while (writing_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

packet_sender::counters packet_sender::taken() const {
  return {video_bytes_.load(), audio_bytes_.load(), video_packets_.load()};
}

void packet_sender::set_taken(const counters& c) {
  video_bytes_ = c.video_bytes;
  audio_bytes_ = c.audio_bytes;
  video_packets_ = c.video_packets;
}

void packet_sender::run() {
  while (!stopping_) {
    if (failed_) {
      // Nothing is written until a new connection comes.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    std::optional<queued_packet> next = queue_.pop(idle_wait);
    if (!next) continue;
    // Packets still waiting behind this one: the link, not the room, sets
    // the pace of this write.
    const bool backlog = !queue_.empty();
    const auto began = clock::now();
    const std::int64_t size = next->packet ? next->packet->size : 0;
    if (!write(*next)) continue;
    if (backlog) measure(size, clock::now() - began);
  }
}

bool packet_sender::write(queued_packet& p) {
  const bool video = p.video;
  const std::int64_t size = p.packet->size;
  output_session* session = session_.load();
  if (!session) return false;
  if (video && !key_written_ && !p.key) return true;
  writing_ = true;
  const int result = session->write(*p.packet, clock::now() + publish_write_timeout, p.alone);
  writing_ = false;
  if (result < 0) {
    failed_video_ = video;
    failed_ = true;
    return false;
  }
  // A packet older than the connection's first is let go unwritten.
  if (result == packet_skipped) return true;
  if (video && p.key) key_written_ = true;
  bytes_sent_ += size;
  (video ? video_bytes_ : audio_bytes_) += size;
  if (video) ++video_packets_;
  return true;
}

void packet_sender::measure(std::int64_t bytes, clock::duration busy) {
  window_bytes_ += bytes;
  window_busy_ += busy;
  if (window_busy_ < window_length) return;
  const double seconds = std::chrono::duration<double>(window_busy_).count();
  throughput_ = static_cast<std::int64_t>(window_bytes_ * 8 / seconds);
  window_bytes_ = 0;
  window_busy_ = clock::duration{0};
}
