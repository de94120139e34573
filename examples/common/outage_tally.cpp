/*
 * Turns castbay statuses into outage figures: a refusal opens an outage, a reconnection closes it
 * and adds its length to offline, and at() adds an open outage's time so far.
 */
#include "outage_tally.h"

#include "castbay/live_av_capture.h"

void outage_tally::on_status(int code, clock::time_point now) {
  switch (code) {
    case castbay_status_video_refused:
    case castbay_status_audio_refused:
      // A refusal during an open outage neither counts a new one nor moves its start.
      if (done_.offline_now) return;
      ++done_.outages;
      done_.offline_now = true;
      began_ = now;
      return;
    case castbay_status_reconnected:
      if (!done_.offline_now) return;
      done_.offline += std::chrono::duration_cast<std::chrono::milliseconds>(now - began_);
      done_.offline_now = false;
      return;
    case castbay_status_gave_up:
      done_.gave_up = true;
      return;
    default:
      return;
  }
}

void outage_tally::on_picture() {
  if (done_.offline_now) ++done_.pictures_dropped;
}

outage_tally::figures outage_tally::at(clock::time_point now) const {
  figures f = done_;
  if (f.offline_now) f.offline += std::chrono::duration_cast<std::chrono::milliseconds>(now - began_);
  return f;
}
