/*
 * Counts the entries of /proc/self/task and /proc/self/fd and reads the VmRSS line of
 * /proc/self/status, a value in kilobytes.
 */
#include "common/process_footprint.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace lrk {

process_footprint footprint() {
  namespace fs = std::filesystem;
  process_footprint f;
  std::error_code ignored;
  // With the error_code overload, a directory that cannot be read yields no entries and its count
  // stays zero.
  for (auto it = fs::directory_iterator("/proc/self/task", ignored); it != fs::directory_iterator();
       ++it)
    ++f.threads;
  for (auto it = fs::directory_iterator("/proc/self/fd", ignored); it != fs::directory_iterator(); ++it)
    ++f.open_files;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) f.resident_kb = std::stol(line.substr(6));
  return f;
}

}  // namespace lrk
