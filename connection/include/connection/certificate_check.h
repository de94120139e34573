// Why a TLS server failed the check of its certificate, in words. FFmpeg's
// TLS layer only says that the check failed; when it did, a second
// handshake of our own (nothing is sent after it) reads the server's
// certificate and checks it the same way, to name the reason.
#pragma once

#include <string>

#include "connection/tls_trust.h"

extern "C" {
#include <libavformat/avio.h>
}

namespace lrk {

// The reasons that the server at `url` (rtmps or rtmpts) fails the check of
// `trust`, such as "not trusted (...)", "name mismatch (...)", "expired";
// empty when its certificate passes or no handshake completes (then the
// certificate was not what failed). Bounded by `interrupt`, and by
// certificate_check_limit should `interrupt` never end it.
std::string certificate_problem(const std::string& url, const tls_trust& trust,
                                const AVIOInterruptCB& interrupt);

inline constexpr int certificate_check_limit_ms = 10000;

}  // namespace lrk
