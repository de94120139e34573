/*
 * Drives an RTMP server through a shell script in the source tree. start runs the script with an
 * optional environment prefix and takes the port from its output. stop runs the script again for
 * the same directory. sessions scans that directory's access log. The prefix is kept so that
 * restart can bring the server back the same way.
 */
#include "rtmp_server.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "process.h"

#ifndef LRK_SOURCE_DIR
#error "LRK_SOURCE_DIR must name the source tree"
#endif

namespace lrk::test {
namespace {

std::string script() { return std::string(LRK_SOURCE_DIR) + "/scripts/rtmp_server.sh"; }

}  // namespace

rtmp_server::rtmp_server() { start(""); }

rtmp_server::rtmp_server(edge_of edge) {
  start("RTMP_EDGE_OF=" + std::to_string(edge.origin.port()) + " ");
}

rtmp_server::rtmp_server(with_directives extra) {
  start("RTMP_APP_DIRECTIVES='" + extra.directives + "' ");
}

void rtmp_server::start(const std::string& environment) {
  environment_ = environment;
  // The server is tied to this process: a test that aborts leaves none behind.
  const std::string port = port_ > 0 ? " " + std::to_string(port_) : "";
  // On a restart port_ is already set and is passed back, so URLs taken earlier still reach the
  // server.
  port_ = std::stoi(run_command(environment + "RTMP_SERVER_OWNER=" + std::to_string(getpid()) + " " +
                        script() + " start '" + dir_.path().string() + "'" + port));
  running_ = true;
}

void rtmp_server::restart() {
  stop();
  start(environment_);
}

rtmp_server::~rtmp_server() { stop(); }

void rtmp_server::stop() {
  if (!running_) return;
  // The flag is cleared before the command runs, so a later stop(), such as the destructor's,
  // returns early even if this one throws.
  running_ = false;
  run_command(script() + " stop '" + dir_.path().string() + "'");
}

std::vector<std::string> rtmp_server::sessions(const std::string& stream_name) const {
  std::ifstream log(dir_.file("access.log"));
  std::vector<std::string> found;
  const std::string quoted = "\"" + stream_name + "\"";
  for (std::string line; std::getline(log, line);) {
    std::istringstream words(line);
    std::string address, time, zone, command;
    words >> address >> time >> zone >> command;
    // The fourth word of each line that names the stream in quotes is collected, in log order.
    if (line.find(quoted) != std::string::npos) found.push_back(command);
  }
  return found;
}

std::string rtmp_server::url(const std::string& stream_name) const {
  return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/" + stream_name;
}

}  // namespace lrk::test
