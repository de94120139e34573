#include "worker_thread.h"

namespace {

// Keeps the library mapped while a worker lives. The C library defers
// unloading a shared object (dlclose) for as long as a thread still has a
// thread_local destructor of it to run, so a worker that outlived its join
// never returns into unmapped code, and the library unloads as soon as no
// worker is left.
struct library_pin {
  ~library_pin() { held = false; }
  volatile bool held = true;
};
thread_local library_pin pin;

}  // namespace

std::unique_ptr<worker_thread> worker_thread::start(const lrk::thread_launcher& launch,
                                                    std::function<void()> body) {
  std::unique_ptr<worker_thread> worker(new worker_thread());
  worker->thread_ = lrk::try_launch(launch, [body = std::move(body), c = worker->completion_]() {
    (void)pin.held;  // first use in this thread registers its destructor
    body();
    {
      std::lock_guard<std::mutex> lock(c->mutex);
      c->done = true;
    }
    c->done_cv.notify_all();
  });
  if (!worker->thread_.joinable()) return nullptr;
  return worker;
}

worker_thread::~worker_thread() {
  if (thread_.joinable()) thread_.detach();
}

bool worker_thread::join_for(std::chrono::milliseconds timeout) {
  if (!thread_.joinable()) return true;
  bool done;
  {
    std::unique_lock<std::mutex> lock(completion_->mutex);
    done = completion_->done_cv.wait_for(lock, timeout, [&] { return completion_->done; });
  }
  if (done) {
    thread_.join();
  } else {
    thread_.detach();
  }
  return done;
}
