// TLS in front of the tests' RTMP server, as a real rtmps ingest has it: a
// terminator (nginx's stream module) with one loopback port per kind of
// server certificate, all made by scripts/test_certs.sh from one private CA.
// The system's trust store is never touched: tests hand the CA file to the
// libraries.
#pragma once

#include <map>
#include <string>

#include "rtmp_server.h"
#include "temp_dir.h"

namespace lrk::test {

enum class server_certificate { trusted, other_name, expired, self_signed };
// "trusted", "other_name", "expired", "self_signed".
const char* name_of(server_certificate kind);

// The certificates, made once per test process.
const temp_dir& test_certificates();
// The private CA's certificate (PEM).
std::string test_ca_file();

class tls_front {
 public:
  // In front of `behind`, which must outlive it (it may be restarted).
  explicit tls_front(const rtmp_server& behind);
  ~tls_front();
  tls_front(const tls_front&) = delete;
  tls_front& operator=(const tls_front&) = delete;

  int port(server_certificate kind) const;
  // rtmps://127.0.0.1:PORT/live/NAME through the port of `kind`.
  std::string url(server_certificate kind, const std::string& stream_name) const;

 private:
  temp_dir dir_;
  std::map<std::string, int> ports_;
};

}  // namespace lrk::test
