/*
 * Clamps a host parameter into its range, logging any change.
 */
#include "manager/param_ranges.h"

int clamp_param(const host_events& host, const param_range& range, int value) {
  // Frame rate 500 becomes 240, logged once.
  const int bound = value < range.low ? range.low : value > range.high ? range.high : value;
  if (bound != value)
    host.log(0, "%s %d is out of range: clamped to %d", range.name, value, bound);
  return bound;
}
