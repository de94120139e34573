// A room's outages as its host hears of them through castbay's on_status:
// how many, how long the room was offline in all, and how many captured
// pictures were dropped meanwhile (captured, but published to nobody).
#pragma once

#include <chrono>
#include <cstdint>

class outage_tally {
 public:
  using clock = std::chrono::steady_clock;

  struct figures {
    int outages = 0;
    std::chrono::milliseconds offline{0};
    std::uint64_t pictures_dropped = 0;
    bool offline_now = false;
    bool gave_up = false;
  };

  // A castbay status at `now`: a refused packet begins an outage, a
  // reconnection ends it; giving up leaves it open until the room ends.
  void on_status(int code, clock::time_point now);
  // A picture captured at any time.
  void on_picture();
  // The figures as they stand at `now` (an open outage counts until then).
  figures at(clock::time_point now) const;

 private:
  figures done_;
  clock::time_point began_{};
};
