// How a TLS connection (rtmps, rtmpts) checks the server it reaches: the
// certificate chain against a trust store and the certificate's name
// against the address's host, both on by default.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "codec/av_holders.h"

namespace lrk {

struct tls_trust {
  std::string ca_file;  // a PEM bundle used instead of the system's trust store
  bool verify = true;
};

// Whether `url`'s scheme runs over TLS.
bool runs_over_tls(std::string_view url);

// Whether `path` is a readable PEM bundle holding at least one certificate.
bool is_usable_ca_file(const char* path);

// The host's choice, read at every connection: any thread.
class tls_trust_setting {
 public:
  // A null ca_file: the system's trust store. verify 0 turns checking off,
  // 1 on. 0; -1 for a file that is not a usable bundle or another verify
  // value, and nothing changes.
  int set(const char* ca_file, int verify);
  tls_trust get() const;

 private:
  mutable std::mutex lock_;
  tls_trust trust_;  // guarded by lock_
};

// The log lines of a TLS connection, the same in both libraries; the
// address is shown masked (common/masked_address.h).
// Checking is off: "%s" is the address.
inline constexpr const char* tls_unchecked_line =
    "TLS certificate checking is off: the server is not checked (%s)";
// The server failed the check: the reasons (certificate_check.h), the address.
inline constexpr const char* tls_refused_line =
    "the server's certificate failed the check: %s (%s)";

// FFmpeg's TLS options for a connection to `url` under `trust` (nothing
// for a scheme without TLS). The RTMP protocols hand options they do not
// know on to the TLS layer they open.
void add_tls_options(av_dictionary& options, const tls_trust& trust, const std::string& url);

}  // namespace lrk
