// One thread of the host's for one library object. castbay wants every
// operation of a manager from one and the same thread, and both libraries
// block for seconds while they connect or stop: the window posts its calls
// here and stays responsive.
#pragma once

#include <QObject>
#include <QThread>

#include <functional>

class library_thread {
 public:
  library_thread();
  // Waits for the jobs already posted, then ends the thread.
  ~library_thread();
  library_thread(const library_thread&) = delete;
  library_thread& operator=(const library_thread&) = delete;

  // Runs `job` on the thread, after every job posted before it.
  void post(std::function<void()> job);
  // Same, and waits until it has run.
  void run_and_wait(std::function<void()> job);

 private:
  QThread thread_;
  QObject* context_;  // lives on thread_: posted jobs run in its event loop
};
