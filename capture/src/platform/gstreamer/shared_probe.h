// One probe in flight at a time for each key (everything the probe's result
// depends on), its result shared by every caller of that key that comes
// while it runs: two lookups at once both get the devices, rather than the
// second one nothing. A probe that overruns its limit (a sound server that
// hangs) finishes on a thread of its own; until it has returned, every
// caller of its key gets an empty result at once and no other probe of that
// key is started. Other keys are probed as usual.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace capture_platform::gstreamer {

template <typename Key, typename Result>
class shared_probe {
 public:
  using clock = std::chrono::steady_clock;
  using probe_function = std::function<Result()>;

  // The result of the probe of `key` in flight, else of `probe` started now
  // with `bound` as its limit. Waits at most `bound`, and never past the
  // limit of the probe it waits for; an empty result when that probe has
  // not returned by then (or no thread could be made for it).
  Result run(const Key& key, const probe_function& probe, std::chrono::milliseconds bound) {
    const clock::time_point deadline = clock::now() + bound;
    std::shared_ptr<flight> current;
    {
      std::lock_guard lock(mutex_);
      // Finished probes are forgotten: what stays is one per key running.
      for (auto entry = in_flight_.begin(); entry != in_flight_.end();)
        entry = entry->second->finished() ? in_flight_.erase(entry) : std::next(entry);
      if (auto running = in_flight_.find(key); running != in_flight_.end()) {
        current = running->second;
      } else {
        current = start(probe, deadline);
        if (!current) return Result();
        in_flight_.emplace(key, current);
      }
    }
    return current->wait_until(std::min(deadline, current->limit));
  }

 private:
  // One probe: shared by its callers and by the thread that runs it, so that
  // a probe left running past its callers keeps what it writes to.
  struct flight {
    explicit flight(clock::time_point probe_limit) : limit(probe_limit) {}

    bool finished() {
      std::lock_guard lock(mutex);
      return done;
    }
    Result wait_until(clock::time_point deadline) {
      std::unique_lock lock(mutex);
      if (!done_changed.wait_until(lock, deadline, [this] { return done; })) return Result();
      return result;
    }
    void finish(Result value) {
      {
        std::lock_guard lock(mutex);
        result = std::move(value);
        done = true;
      }
      done_changed.notify_all();
    }

    const clock::time_point limit;
    std::mutex mutex;
    std::condition_variable done_changed;
    // Guarded by mutex.
    bool done = false;
    Result result;
  };

  static std::shared_ptr<flight> start(const probe_function& probe, clock::time_point limit) {
    auto started = std::make_shared<flight>(limit);
    try {
      std::thread([started, probe] {
        try {
          started->finish(probe());
        } catch (...) {
          started->finish(Result());  // a probe that threw found nothing
        }
      }).detach();
    } catch (const std::system_error&) {
      return nullptr;
    }
    return started;
  }

  std::mutex mutex_;
  // Guarded by mutex_: the probe of each key that may still run.
  std::map<Key, std::shared_ptr<flight>> in_flight_;
};

}  // namespace capture_platform::gstreamer
