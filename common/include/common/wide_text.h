// UTF-8 and the wide strings of the capture interface (UTF-32 on Linux).
#pragma once

#include <string>
#include <string_view>

namespace lrk {

// Decodes UTF-8. Each invalid sequence becomes one U+FFFD, as Unicode's
// "maximal subpart" practice counts them: the longest start of a valid
// sequence (a truncated one) is one, and every byte that can start none (a
// stray continuation byte, C0, C1, F5..FF) is one. Overlong forms,
// surrogates and values above U+10FFFF are invalid. NUL is kept.
std::wstring wide_from_utf8(std::string_view text);

// Encodes as UTF-8. A value that is no Unicode scalar value (a surrogate,
// above U+10FFFF, negative) becomes U+FFFD. NUL is kept.
std::string utf8_from_wide(std::wstring_view text);

}  // namespace lrk
