#include "connection/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "common/thread_launch.h"

namespace lrk {
namespace {

// One name being looked up: shared by the thread that runs the lookup and
// every attempt that waits for it, so that attempts may leave it behind.
struct lookup {
  std::mutex mutex;
  std::condition_variable finished;
  // Guarded by mutex.
  bool done = false;
  std::vector<std::string> addresses;  // empty: the name does not resolve
};

// The lookups running in the process, one per name.
class running_lookups {
 public:
  // The lookup of `host` running now, else a new one; null when too many
  // are running already or no thread can be had.
  std::shared_ptr<lookup> join_or_start(const std::string& host) {
    std::lock_guard lock(mutex_);
    if (auto found = running_.find(host); found != running_.end()) return found->second;
    if (static_cast<int>(running_.size()) >= max_running_lookups) return nullptr;
    auto started = std::make_shared<lookup>();
    running_.emplace(host, started);
    std::thread thread = try_launch(system_threads(),
                                         [this, host, started] { run(host, started); });
    if (!thread.joinable()) {
      running_.erase(host);
      return nullptr;
    }
    // Nobody waits for it to end: it ends by itself, owning what it uses.
    thread.detach();
    return started;
  }

 private:
  void run(const std::string& host, const std::shared_ptr<lookup>& mine) {
    std::vector<std::string> addresses = numeric_addresses_of(host);
    {
      std::lock_guard lock(mutex_);
      running_.erase(host);
    }
    {
      std::lock_guard lock(mine->mutex);
      mine->addresses = std::move(addresses);
      mine->done = true;
    }
    mine->finished.notify_all();
  }

  // The addresses the system gives for `host`, as text, in its order.
  static std::vector<std::string> numeric_addresses_of(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<std::string> addresses;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
      char text[INET6_ADDRSTRLEN] = {};
      const void* raw = nullptr;
      if (entry->ai_family == AF_INET)
        raw = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
      else if (entry->ai_family == AF_INET6)
        raw = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
      if (!raw || !inet_ntop(entry->ai_family, raw, text, sizeof text)) continue;
      if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
        addresses.emplace_back(text);
    }
    freeaddrinfo(found);
    return addresses;
  }

  std::mutex mutex_;
  // Guarded by mutex_.
  std::map<std::string, std::shared_ptr<lookup>> running_;
};

running_lookups& lookups() {
  // Never destroyed: a lookup left running may outlive every static.
  static auto* all = new running_lookups;
  return *all;
}

bool interrupted(const AVIOInterruptCB& interrupt) {
  return interrupt.callback && interrupt.callback(interrupt.opaque);
}

}  // namespace

std::vector<std::string> look_up_addresses(const std::string& host,
                                           const AVIOInterruptCB& interrupt) {
  if (interrupted(interrupt)) return {};
  const std::shared_ptr<lookup> running = lookups().join_or_start(host);
  if (!running) return {};
  std::unique_lock lock(running->mutex);
  // The callback has nothing to wake on: it is asked in short slices, as
  // FFmpeg asks it in its own network waits.
  while (!running->done) {
    if (interrupted(interrupt)) return {};
    running->finished.wait_for(lock, std::chrono::milliseconds(10));
  }
  return running->addresses;
}

bool is_numeric_host(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace lrk
