/*
 * Names why a TLS server's certificate fails the check by running a separate GnuTLS handshake.
 * certificate_problem splits the URL and resolves the host, using numeric hosts as they are. It
 * tries each address in turn with connect_to, hands the first socket that connects to peer_status,
 * and turns the resulting verification flags into words with describe. One bound, built before the
 * lookup, caps every connect and handshake wait together at certificate_check_limit_ms and asks
 * the caller's interrupt callback between poll slices.
 */
#include "connection/certificate_check.h"

#include <gnutls/gnutls.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "connection/name_lookup.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace lrk {
namespace {

using clock = std::chrono::steady_clock;

constexpr int tls_default_port = 443;
// How often a wait asks the interrupt callback, as FFmpeg's network waits do.
constexpr int wait_slice_ms = 10;

// Holds the descriptor on the heap so a unique_ptr can own it; the deleter closes it and frees the
// int, so every early return in connect_to closes the socket.
struct socket_closer {
  void operator()(const int* fd) const {
    ::close(*fd);
    delete fd;
  }
};
using owned_socket = std::unique_ptr<int, socket_closer>;

struct session_closer {
  void operator()(gnutls_session_t session) const { gnutls_deinit(session); }
};
using owned_session = std::unique_ptr<std::remove_pointer_t<gnutls_session_t>, session_closer>;

struct credentials_closer {
  void operator()(gnutls_certificate_credentials_t credentials) const {
    gnutls_certificate_free_credentials(credentials);
  }
};
using owned_credentials =
    std::unique_ptr<std::remove_pointer_t<gnutls_certificate_credentials_t>, credentials_closer>;

// The wait's end: the caller's interrupt callback, or the limit.
class bound {
 public:
  // The limit starts when the bound is built, so all waits under one bound share a single budget;
  // only a reference to the callback is kept, so the bound must not outlive it.
  explicit bound(const AVIOInterruptCB& interrupt)
      : interrupt_(interrupt),
        limit_(clock::now() + std::chrono::milliseconds(certificate_check_limit_ms)) {}
  bool over() const {
    return clock::now() >= limit_ || (interrupt_.callback && interrupt_.callback(interrupt_.opaque));
  }
  // Waits until `fd` is ready for `events`; false when the bound ended first.
  bool wait(int fd, short events) const {
    for (;;) {
      if (over()) return false;
      pollfd entry{fd, events, 0};
      // Polls in short slices so that the limit and the callback are checked again even while the
      // socket stays quiet; EINTR just retries.
      const int ready = ::poll(&entry, 1, wait_slice_ms);
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return false;
    }
  }

 private:
  const AVIOInterruptCB& interrupt_;
  clock::time_point limit_;
};

owned_socket connect_to(const std::string& address, int port, const bound& until) {
  addrinfo hints{};
  // Addresses arrive already resolved, so numeric-only flags keep this call from starting a lookup
  // that no bound could stop.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return {};
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> entries(found, &freeaddrinfo);
  const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  owned_socket owned(new int(fd));
  if (::connect(fd, found->ai_addr, found->ai_addrlen) == 0) return owned;
  // A non-blocking connect normally reports EINPROGRESS; writability ends the wait, and SO_ERROR
  // then says whether the connection succeeded.
  if (errno != EINPROGRESS || !until.wait(fd, POLLOUT)) return {};
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return {};
  return owned;
}

// The verification status of the server's certificate after a completed
// handshake over `fd`; nothing when the handshake does not complete.
std::optional<unsigned int> peer_status(int fd, const std::string& host, const tls_trust& trust,
                                        const bound& until) {
  gnutls_certificate_credentials_t raw_credentials = nullptr;
  if (gnutls_certificate_allocate_credentials(&raw_credentials) < 0) return std::nullopt;
  owned_credentials credentials(raw_credentials);
  // The same trust as FFmpeg's TLS layer: the bundle instead of the system's.
  const int loaded = trust.ca_file.empty()
                         ? gnutls_certificate_set_x509_system_trust(raw_credentials)
                         : gnutls_certificate_set_x509_trust_file(raw_credentials,
                                                                  trust.ca_file.c_str(),
                                                                  GNUTLS_X509_FMT_PEM);
  if (loaded < 0) return std::nullopt;

  gnutls_session_t raw_session = nullptr;
  if (gnutls_init(&raw_session, GNUTLS_CLIENT | GNUTLS_NONBLOCK) < 0) return std::nullopt;
  owned_session session(raw_session);
  if (gnutls_set_default_priority(raw_session) < 0 ||
      gnutls_credentials_set(raw_session, GNUTLS_CRD_CERTIFICATE, raw_credentials) < 0)
    return std::nullopt;
  // Server name indication is sent only for names, since an IP literal is not a valid server name.
  if (!is_numeric_host(host))
    gnutls_server_name_set(raw_session, GNUTLS_NAME_DNS, host.data(), host.size());
  gnutls_transport_set_int(raw_session, fd);

  for (;;) {
    const int result = gnutls_handshake(raw_session);
    if (result == GNUTLS_E_SUCCESS) break;
    if (gnutls_error_is_fatal(result)) return std::nullopt;
    // A non-fatal result means GnuTLS would block; the record direction says whether it needs to
    // read or to write before the handshake is retried.
    const short events = gnutls_record_get_direction(raw_session) == 0 ? POLLIN : POLLOUT;
    if (!until.wait(fd, events)) return std::nullopt;
  }
  unsigned int status = 0;
  // Checks the chain against the loaded trust and the certificate against host, setting flags in
  // status; 0 means it passed.
  if (gnutls_certificate_verify_peers3(raw_session, host.c_str(), &status) < 0)
    return std::nullopt;
  return status;
}

std::string describe(unsigned int status, const std::string& host) {
  constexpr unsigned int untrusted = GNUTLS_CERT_SIGNER_NOT_FOUND | GNUTLS_CERT_SIGNER_NOT_CA |
                                     GNUTLS_CERT_SIGNATURE_FAILURE |
                                     GNUTLS_CERT_INSECURE_ALGORITHM |
                                     GNUTLS_CERT_SIGNER_CONSTRAINTS_FAILURE;
  struct reason {
    unsigned int flags;
    std::string words;
  };
  // Reasons are listed in a fixed order and joined with "; ". For example, an expired certificate
  // issued for another host gives "expired; name mismatch (not issued for host)". A status with
  // only other flags gives "rejected".
  const reason reasons[] = {
      {untrusted, "not trusted (no authority of the trust store vouches for it)"},
      {GNUTLS_CERT_EXPIRED, "expired"},
      {GNUTLS_CERT_NOT_ACTIVATED, "not yet valid"},
      {GNUTLS_CERT_REVOKED, "revoked"},
      {GNUTLS_CERT_UNEXPECTED_OWNER, "name mismatch (not issued for " + host + ")"},
  };
  std::string words;
  for (const reason& r : reasons) {
    if (!(status & r.flags)) continue;
    if (!words.empty()) words += "; ";
    words += r.words;
  }
  return words.empty() ? "rejected" : words;
}

}  // namespace

std::string certificate_problem(const std::string& url, const tls_trust& trust,
                                const AVIOInterruptCB& interrupt) {
  char host[256] = {};
  int port = -1;
  // port stays -1 when the URL names none, and then 443 is used.
  av_url_split(nullptr, 0, nullptr, 0, host, sizeof host, &port, nullptr, 0, url.c_str());
  const std::string name = host;
  if (name.empty()) return {};
  const bound until(interrupt);
  const std::vector<std::string> addresses =
      is_numeric_host(name) ? std::vector<std::string>{name} : look_up_addresses(name, interrupt);
  for (const std::string& address : addresses) {
    const owned_socket connection = connect_to(address, port >= 0 ? port : tls_default_port, until);
    if (!connection) {
      // A failed address moves on to the next one unless the bound is over, which ends the check
      // with no reason.
      if (until.over()) return {};
      continue;
    }
    const std::optional<unsigned int> status = peer_status(*connection, name, trust, until);
    // Only the first address that connects is checked: a handshake that fails there ends the
    // search with no reason, since the certificate was not what failed.
    if (!status) return {};
    return *status == 0 ? std::string() : describe(*status, name);
  }
  return {};
}

}  // namespace lrk
