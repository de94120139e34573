/*
 * Jobs are queued to a QObject living on the thread, so they run in its event loop in the order
 * they were posted.
 */
#include "library_thread.h"

library_thread::library_thread() : context_(new QObject) {
  context_->moveToThread(&thread_);
  // The context is deleted on its own thread once the loop has ended.
  QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
  thread_.start();
}

library_thread::~library_thread() {
  run_and_wait([] {});  // the jobs already posted run first
  thread_.quit();
  thread_.wait();
}

void library_thread::post(std::function<void()> job) {
  QMetaObject::invokeMethod(context_, std::move(job), Qt::QueuedConnection);
}

void library_thread::run_and_wait(std::function<void()> job) {
  QMetaObject::invokeMethod(context_, std::move(job), Qt::BlockingQueuedConnection);
}
