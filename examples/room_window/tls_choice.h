// How both libraries check an rtmps server, as the window was started:
// set_tls_trust's two arguments.
#pragma once

#include <string>

struct tls_choice {
  std::string ca_file;  // a PEM bundle trusted instead of the system's; empty: the system's
  bool verify = true;   // false: the server is not checked (the libraries log it)

  const char* ca_file_or_null() const { return ca_file.empty() ? nullptr : ca_file.c_str(); }
  int verify_flag() const { return verify ? 1 : 0; }
};
