/*
 * Sets up TLS in front of a running RTMP server by running a shell script, then keeps the script's
 * reply: one loopback port per certificate kind. The certificates are made once per process in a
 * shared temporary directory. Each constructor passes that directory's files to the script, and
 * the destructor asks the script to stop the front. name_of links the enum to both the certificate
 * file names and the port names that the script prints.
 */
#include "tls_front.h"

#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include "process.h"

namespace lrk::test {
namespace {

std::string script(const char* name) { return std::string(LRK_SOURCE_DIR) + "/scripts/" + name; }

constexpr server_certificate every_kind[] = {server_certificate::trusted, server_certificate::other_name,
                                             server_certificate::expired, server_certificate::self_signed};

}  // namespace

const char* name_of(server_certificate kind) {
  switch (kind) {
    case server_certificate::trusted: return "trusted";
    case server_certificate::other_name: return "other_name";
    case server_certificate::expired: return "expired";
    case server_certificate::self_signed: return "self_signed";
  }
  // Reached only for a value outside the four enumerators.
  return "?";
}

const temp_dir& test_certificates() {
  // The lambda runs once, on the first call, and C++ static initialisation makes that call
  // thread-safe. The temp_dir is never deleted, so it lasts for the rest of the process.
  static const temp_dir* made = [] {
    auto* dir = new temp_dir;
    run_command(script("test_certs.sh") + " '" + dir->path().string() + "'");
    return dir;
  }();
  return *made;
}

std::string test_ca_file() { return test_certificates().file("ca.pem"); }

tls_front::tls_front(const rtmp_server& behind) {
  // Arguments are the mode, the working directory, the backend's port, and then each certificate
  // file in every_kind order.
  std::string command = "RTMP_SERVER_OWNER=" + std::to_string(getpid()) + " " +
                        script("rtmp_server.sh") + " tls '" + dir_.path().string() + "' " +
                        std::to_string(behind.port());
  for (server_certificate kind : every_kind)
    command += " '" + test_certificates().file(name_of(kind)) + "'";
  std::istringstream lines(run_command(command));
  std::string name;
  int port = 0;
  while (lines >> name >> port) ports_[name] = port;
  if (ports_.size() != std::size(every_kind)) throw std::runtime_error("the TLS terminator gave no ports");
}

tls_front::~tls_front() {
  // Errors are swallowed because an exception escaping a destructor would terminate the program.
  try {
    run_command(script("rtmp_server.sh") + " stop '" + dir_.path().string() + "'");
  } catch (...) {
  }
}

// at() throws std::out_of_range if the script reported no port under that name.
int tls_front::port(server_certificate kind) const { return ports_.at(name_of(kind)); }

std::string tls_front::url(server_certificate kind, const std::string& stream_name) const {
  return "rtmps://127.0.0.1:" + std::to_string(port(kind)) + "/live/" + stream_name;
}

}  // namespace lrk::test
