// printf-style text of any length, for the hosts' on_log callbacks.
#pragma once

#include <cstdarg>
#include <string>

namespace lrk {

// The text vsnprintf would write, whatever its length; `args` is used up as
// by vsnprintf. Arguments the format has no place for are ignored. A null
// format gives "". A null pointer for %s prints "(null)", as the C library
// does (glibc documents it). Should the C library refuse the format (an
// encoding error), the format itself is returned, so the message is not lost.
std::string vprintf_text(const char* format, va_list args);
// The same for arguments in place.
std::string printf_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace lrk
