/*
 * Runs reconnect attempts on a worker thread: start() halts any earlier worker, keeps or restarts
 * the outage record, and the worker loops through a schedule wait, a fresh session and one
 * attempt. What the poll thread must hear goes into news_ under lock_, which take() swaps out;
 * stopping_ and in_progress_ share that lock so halt() can cut a running attempt. outage_ belongs
 * to the worker, and start() and stop() touch it only after halt() has joined it.
 */
#include "publish/reconnector.h"

#include <random>
#include <utility>

#include "common/retry_schedule.h"
#include "common/thread_launch.h"

using std::chrono::milliseconds;

bool reconnector::start(attempt_fn try_connect) {
  halt();
  const auto now = clock::now();
  // A connection handed over 2 s ago and lost now is a relapse (2 s < 3 s): its start time,
  // attempt count and previous wait carry on.
  const bool relapse = outage_.returned && now - outage_.returned_at < relapse_window;
  if (!relapse) {
    outage_ = outage{};
    outage_.began = now;
  }
  outage_.returned = false;
  {
    std::lock_guard lock(lock_);
    stopping_ = false;
    news_ = news{};
  }
  // Without a thread to give, the outage is given up, not the poll thread.
  worker_ = lrk::try_launch(lrk::system_threads(),
                            [this, fn = std::move(try_connect)]() mutable { run(std::move(fn)); });
  return worker_.joinable();
}

void reconnector::stop() {
  halt();
  outage_ = outage{};
}

void reconnector::halt() {
  {
    std::lock_guard lock(lock_);
    stopping_ = true;
    // in_progress_ is cleared under lock_ before its session is freed, so this cut never reaches a
    // freed session.
    if (in_progress_) in_progress_->cut();
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  std::lock_guard lock(lock_);
  news_ = news{};
}

reconnector::news reconnector::take() {
  std::lock_guard lock(lock_);
  return std::exchange(news_, news{});
}

bool reconnector::pause(milliseconds wait) {
  std::unique_lock lock(lock_);
  // wait_for returns the predicate, so true means stopping_ was set and pause reports false.
  return !wake_.wait_for(lock, wait, [&] { return stopping_; });
}

void reconnector::run(attempt_fn try_connect) {
  std::minstd_rand jitter(static_cast<unsigned>(clock::now().time_since_epoch().count()));
  std::uniform_real_distribution<double> draw(0.0, 1.0);
  for (;;) {
    const auto lasted = std::chrono::duration_cast<milliseconds>(clock::now() - outage_.began);
    const std::optional<milliseconds> wait = lrk::retry_schedule::next_wait(
        lasted, outage_.previous_wait, std::chrono::seconds(limit_seconds_.load()), draw(jitter));
    if (!wait) {
      std::lock_guard lock(lock_);
      news_.gave_up = true;
      return;
    }
    {
      std::lock_guard lock(lock_);
      news_.attempts.push_back({++outage_.attempts, *wait});
    }
    if (!pause(*wait)) return;
    outage_.previous_wait = *wait;

    auto session = std::make_unique<output_session>();
    {
      std::lock_guard lock(lock_);
      if (stopping_) return;
      // Published under the lock that halt() takes, so a stop either finds this session to cut or
      // is seen by the check above.
      in_progress_ = session.get();
    }
    std::string remark;
    const bool connected = try_connect(*session, remark);
    {
      std::lock_guard lock(lock_);
      in_progress_ = nullptr;
      if (stopping_) break;
      if (!remark.empty()) news_.remarks.push_back({outage_.attempts, std::move(remark)});
      if (connected) {
        outage_.returned = true;
        outage_.returned_at = clock::now();
        news_.connected = std::move(session);
        return;
      }
    }
    // A failed attempt's connection goes without waiting, outside the lock.
    session->cut();
    session.reset();
  }
  // Stopped during an attempt: it is cut, so closing it does not wait.
}
