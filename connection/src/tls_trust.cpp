#include "connection/tls_trust.h"

#include <gnutls/x509.h>

#include <array>
#include <fstream>

#include "common/rtmp_address.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace lrk {
namespace {

// Far above any real bundle (the system's is some 200 KiB): a path that
// names something else (a device, a huge file) is not read in whole.
constexpr std::streamsize max_bundle_bytes = 16 << 20;

}  // namespace

bool runs_over_tls(std::string_view url) {
  const std::string scheme = lrk::scheme_of(url);
  return scheme == "rtmps" || scheme == "rtmpts";
}

bool is_usable_ca_file(const char* path) {
  if (!path || !*path) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::string text;
  std::array<char, 64 * 1024> chunk;
  while (file.read(chunk.data(), chunk.size()) || file.gcount() > 0) {
    text.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
    if (static_cast<std::streamsize>(text.size()) > max_bundle_bytes) return false;
  }
  if (file.bad() || text.empty()) return false;
  gnutls_datum_t data{reinterpret_cast<unsigned char*>(text.data()),
                      static_cast<unsigned int>(text.size())};
  gnutls_x509_crt_t* certificates = nullptr;
  unsigned int count = 0;
  if (gnutls_x509_crt_list_import2(&certificates, &count, &data, GNUTLS_X509_FMT_PEM, 0) < 0)
    return false;
  for (unsigned int i = 0; i < count; ++i) gnutls_x509_crt_deinit(certificates[i]);
  gnutls_free(certificates);
  return count > 0;
}

int tls_trust_setting::set(const char* ca_file, int verify) {
  if (verify != 0 && verify != 1) return -1;
  if (ca_file && !is_usable_ca_file(ca_file)) return -1;
  std::lock_guard lock(lock_);
  trust_.ca_file = ca_file ? ca_file : "";
  trust_.verify = verify == 1;
  return 0;
}

tls_trust tls_trust_setting::get() const {
  std::lock_guard lock(lock_);
  return trust_;
}

void add_tls_options(av_dictionary& options, const tls_trust& trust, const std::string& url) {
  if (!runs_over_tls(url)) return;
  options.set("tls_verify", trust.verify ? "1" : "0");
  if (!trust.verify) return;
  if (!trust.ca_file.empty()) options.set("ca_file", trust.ca_file.c_str());
  char host[256] = {};
  av_url_split(nullptr, 0, nullptr, 0, host, sizeof host, nullptr, nullptr, 0, url.c_str());
  // The name checked is the address's host, also where a proxy or a
  // resolved address stands between.
  if (*host) options.set("verifyhost", host);
}

}  // namespace lrk
