// When to try again after a connection was lost: the publisher reaching its
// server, a watcher playing a room again. A pure function of how long the
// outage has lasted and the previous wait, so that the whole timetable is
// tested with tables and no clock.
#pragma once

#include <chrono>
#include <optional>

namespace lrk::retry_schedule {

using std::chrono::milliseconds;

// Quick attempts while an outage is young: most are a server restarting.
inline constexpr milliseconds quick_wait{500};
inline constexpr milliseconds quick_period{10000};
// Then each wait grows by half, with up to 10 % jitter so that many rooms
// cut off together do not return together, and never exceeds the cap.
inline constexpr double growth = 1.5;
inline constexpr double max_jitter = 0.10;
inline constexpr milliseconds longest_wait{8000};
// The default limit on a whole outage.
inline constexpr std::chrono::seconds default_limit{300};

// The wait before the next attempt, given the time since the outage began
// (at the end of the last attempt), the wait before the last attempt (zero
// for the first), the limit on the whole outage and a jitter draw in
// [0, 1]. None when the next attempt would start past the limit: give up.
std::optional<milliseconds> next_wait(milliseconds outage, milliseconds previous_wait,
                                      milliseconds limit, double jitter_draw);

}  // namespace lrk::retry_schedule
