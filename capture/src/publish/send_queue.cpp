/*
 * Keeps the packets between push() on the poll thread and pop() on the sender in one deque under
 * one mutex. A running byte total is kept equal to the summed packet sizes by push, pop, the drop
 * methods and clear(). push() refuses a packet that would take the total past max_bytes_. While
 * awaiting_key_ is set, push() drops pictures until a key frame arrives; drop_until_key() sets
 * that flag and clear() ends it. pop() waits on arrived_, which push wakes once and close() wakes
 * for all, and reopen() lets pop() return packets again.
 */
#include "publish/send_queue.h"

#include <algorithm>

namespace {

std::size_t size_of(const queued_packet& p) {
  // A packet without data, or with a negative size, counts as zero bytes, so adding and
  // subtracting always use the same non-negative amount.
  return p.packet ? static_cast<std::size_t>(std::max(p.packet->size, 0)) : 0;
}

}  // namespace

send_queue::pushed send_queue::push(queued_packet packet) {
  {
    std::lock_guard lock(lock_);
    if (packet.video && awaiting_key_) {
      if (!packet.key) return pushed::dropped_awaiting_key;
      awaiting_key_ = false;
    }
    // Example: with max_bytes_ 1000 and 900 queued, a 200-byte packet gives full and is not
    // queued.
    if (bytes_ + size_of(packet) > max_bytes_) return pushed::full;
    bytes_ += size_of(packet);
    packets_.push_back(std::move(packet));
  }
  // The notify comes after the lock is released, so the woken sender does not block on it at once.
  arrived_.notify_one();
  return pushed::queued;
}

std::optional<queued_packet> send_queue::pop(std::chrono::milliseconds wait) {
  std::unique_lock lock(lock_);
  // The predicate absorbs spurious wakeups. After `wait` with neither condition met, control falls
  // through to an empty queue and nothing is returned.
  arrived_.wait_for(lock, wait, [&] { return closed_ || !packets_.empty(); });
  if (closed_ || packets_.empty()) return std::nullopt;
  queued_packet oldest = std::move(packets_.front());
  packets_.pop_front();
  bytes_ -= size_of(oldest);
  return oldest;
}

void send_queue::close() {
  {
    std::lock_guard lock(lock_);
    closed_ = true;
  }
  arrived_.notify_all();
}

void send_queue::reopen() {
  std::lock_guard lock(lock_);
  closed_ = false;
}

std::int64_t send_queue::span_ms() const {
  std::lock_guard lock(lock_);
  std::int64_t span = 0;
  for (const bool video : {true, false}) {
    const auto first = std::find_if(packets_.begin(), packets_.end(),
                                    [&](const queued_packet& p) { return p.video == video; });
    const auto last = std::find_if(packets_.rbegin(), packets_.rend(),
                                   [&](const queued_packet& p) { return p.video == video; });
    // A found first means last exists too. Example: video at 100 and 400 and sound at 120 and 250
    // give max(300, 130) = 300.
    if (first != packets_.end()) span = std::max(span, last->time_ms - first->time_ms);
  }
  return span;
}

std::size_t send_queue::bytes() const {
  std::lock_guard lock(lock_);
  return bytes_;
}

bool send_queue::empty() const {
  std::lock_guard lock(lock_);
  return packets_.empty();
}

template <class Drop>
int send_queue::drop_pictures(Drop drop) {
  int dropped = 0;
  for (auto it = packets_.begin(); it != packets_.end();) {
    if (it->video && drop(*it)) {
      bytes_ -= size_of(*it);
      it = packets_.erase(it);
      ++dropped;
    } else {
      ++it;
    }
  }
  return dropped;
}

int send_queue::drop_disposable() {
  std::lock_guard lock(lock_);
  return drop_pictures([](const queued_packet& p) { return p.disposable; });
}

int send_queue::drop_until_key() {
  std::lock_guard lock(lock_);
  bool key_seen = false;
  const int dropped = drop_pictures([&](const queued_packet& p) {
    // The predicate sees pictures in queue order, so those before the first key picture are
    // dropped, and that picture and every later one are kept.
    key_seen = key_seen || p.key;
    return !key_seen;
  });
  // With no key frame queued every picture went, so pushed pictures are refused until a key one
  // comes.
  if (!key_seen) awaiting_key_ = true;
  return dropped;
}

void send_queue::clear() {
  std::lock_guard lock(lock_);
  packets_.clear();
  bytes_ = 0;
  awaiting_key_ = false;
}
