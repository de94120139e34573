#include "common/printf_text.h"

#include <cstdio>

namespace lrk {

std::string vprintf_text(const char* format, va_list args) {
  if (!format) return {};
  // Most lines fit on the stack; a longer one is written again at its size.
  char line[512];
  va_list sizing;
  va_copy(sizing, args);
  const int size = std::vsnprintf(line, sizeof line, format, sizing);
  va_end(sizing);
  if (size < 0) return format;
  if (static_cast<std::size_t>(size) < sizeof line) return std::string(line, static_cast<std::size_t>(size));
  std::string text(static_cast<std::size_t>(size), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

std::string printf_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vprintf_text(format, args);
  va_end(args);
  return text;
}

}  // namespace lrk
