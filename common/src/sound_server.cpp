/*
 * Finds the address of a PulseAudio server to connect to, or an empty string when there is nothing
 * to ask. An explicit PULSE_SERVER wins; otherwise the first existing socket among the usual
 * runtime locations is used.
 */
#include "common/sound_server.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

namespace lrk {
namespace {

bool is_socket(const std::string& path) {
  struct stat status {};
  return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::string pulse_server_address() {
  if (std::string server = environment("PULSE_SERVER"); !server.empty()) {
    // One local socket that is not there: nothing to ask.
    const std::string path = server.rfind("unix:", 0) == 0 ? server.substr(5) : server;
    // A space separates several servers, so only a lone absolute path is probed: "unix:/x" gives
    // path "/x", while "tcp:host" is passed on untouched.
    const bool one_local_socket = path.rfind('/', 0) == 0 && path.find(' ') == std::string::npos;
    return one_local_socket && !is_socket(path) ? std::string() : server;
  }
  std::vector<std::string> sockets;
  if (std::string runtime = environment("PULSE_RUNTIME_PATH"); !runtime.empty())
    sockets.push_back(runtime + "/native");
  if (std::string runtime = environment("XDG_RUNTIME_DIR"); !runtime.empty())
    sockets.push_back(runtime + "/pulse/native");
  sockets.emplace_back("/run/pulse/native");
  for (const auto& socket : sockets)
    if (is_socket(socket)) return "unix:" + socket;
  return {};
}

}  // namespace lrk
