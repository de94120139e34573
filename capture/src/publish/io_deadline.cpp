/*
 * Stores the armed deadline as a raw steady-clock count in an atomic, so FFmpeg's interrupt
 * callback can compare it with now on any thread; cut overrides any deadline.
 */
#include "io_deadline.h"

void io_deadline::arm(clock::time_point deadline) {
  deadline_.store(deadline.time_since_epoch().count());
}

void io_deadline::disarm() { arm(clock::time_point::max()); }

AVIOInterruptCB io_deadline::callback() { return AVIOInterruptCB{&io_deadline::expired, this}; }

int io_deadline::expired(void* self) {
  const auto& d = *static_cast<io_deadline*>(self);
  if (d.cut_.load()) return 1;
  // The disarmed value is the clock's maximum, which now never exceeds.
  return clock::now().time_since_epoch().count() > d.deadline_.load() ? 1 : 0;
}
