// What this process holds of the system: its threads, open files and
// resident memory, read from /proc, for the checks and soaks that show
// nothing grows over many rooms.
#pragma once

namespace lrk {

struct process_footprint {
  int threads = 0;
  int open_files = 0;
  long resident_kb = 0;
};

process_footprint footprint();

}  // namespace lrk
