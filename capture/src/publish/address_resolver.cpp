#include "publish/address_resolver.h"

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

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr int rtmp_default_port = 1935;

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
    std::thread thread = lrk::try_launch(lrk::system_threads(),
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

// The addresses of `host`, waited for while `interrupt` allows; empty when
// there are none or the wait ended first.
std::vector<std::string> resolve(const std::string& host, const AVIOInterruptCB& interrupt) {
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

}  // namespace

std::string rtmp_application(const std::string& path) {
  const std::size_t query = path.find('?');
  if (query != std::string::npos && path.find("slist=", query) != std::string::npos)
    return path.substr(1, query - 1);
  if (path.rfind("/ondemand/", 0) == 0) return "ondemand";
  const std::size_t next = path.empty() ? 0 : 1;
  const std::size_t slash = path.find('/', next);
  if (slash == std::string::npos) return path.substr(next);
  // "app/instance/stream", unless what follows the first slash holds a ':'
  // before any further slash ("app/mp4:dir/stream").
  const std::size_t colon = path.find(':', slash + 1);
  const std::size_t second = path.find('/', slash + 1);
  if (second == std::string::npos || (colon != std::string::npos && colon < second))
    return path.substr(1, slash - 1);
  return path.substr(1, second - 1);
}

std::optional<connect_target> resolve_connect_target(const std::string& url,
                                                     const AVIOInterruptCB& interrupt) {
  char scheme[16] = {}, authorization[256] = {}, host[256] = {}, path[2048] = {};
  int port = -1;
  av_url_split(scheme, sizeof scheme, authorization, sizeof authorization, host, sizeof host,
               &port, path, sizeof path, url.c_str());
  const std::string name = host;
  if (!*scheme || name.empty() || is_numeric_host(name)) return connect_target{{url}, {}};

  const std::vector<std::string> addresses = resolve(name, interrupt);
  if (addresses.empty()) return std::nullopt;
  // Other schemes keep the name, which now resolves: one that checks a
  // certificate needs the name it was issued for, which FFmpeg takes only
  // from the address it opens.
  if (std::string(scheme) != "rtmp") return connect_target{{url}, {}};

  connect_target target;
  for (const std::string& address : addresses) {
    std::string direct = std::string(scheme) + "://";
    if (*authorization) direct += std::string(authorization) + "@";
    direct += address.find(':') != std::string::npos ? "[" + address + "]" : address;
    if (port >= 0) direct += ":" + std::to_string(port);
    target.urls.push_back(direct + path);
  }
  const int tc_port = port >= 0 ? port : rtmp_default_port;
  target.rtmp_tc_url = std::string(scheme) + "://" + name + ":" + std::to_string(tc_port) + "/" +
                       rtmp_application(path);
  return target;
}
