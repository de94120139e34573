/*
 * Shows addresses without their secrets, alone or inside free text. masked_address splits scheme,
 * authority and path, masks any user information, and keeps only the application of paths under
 * schemes starting with rtmp; mask_addresses_in finds each "://", widens it to a whole address and
 * passes that span to masked_address.
 */
#include "common/masked_address.h"

#include <cctype>

#include "common/rtmp_address.h"

namespace lrk {
namespace {

constexpr std::string_view hidden = "****";

// Every RTMP flavour, also those this FFmpeg lacks (rtmpe): their path's
// last part is a stream name all the same.
bool names_a_stream(std::string_view address) {
  return scheme_of(address).rfind("rtmp", 0) == 0;
}

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool ends_address(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '\'' || c == '"' || c == '<' ||
         c == '>' || c == '`';
}

}  // namespace

std::string masked_address(std::string_view address) {
  const std::size_t separator = address.find("://");
  if (separator == std::string_view::npos) return std::string(address);
  const std::string_view scheme = address.substr(0, separator);
  const std::string_view rest = address.substr(separator + 3);
  const std::size_t path_at = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, path_at);
  const std::string_view path = path_at == std::string_view::npos ? "" : rest.substr(path_at);

  std::string shown(scheme);
  shown += "://";
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    shown += hidden;
    shown += '@';
    authority = authority.substr(at + 1);
  }
  shown += authority;
  if (path.empty()) return shown;

  if (names_a_stream(address) && path.front() == '/') {
    // Everything after the application is the stream: its name and query.
    const std::string application = rtmp_application(path.substr(0, path.find('?')));
    const std::size_t kept = 1 + application.size();
    shown += path.substr(0, kept);
    if (path.size() > kept) {
      if (path[kept] == '/' || path[kept] == '?') shown += path[kept];
      shown += hidden;
    }
    return shown;
  }
  const std::size_t query = path.find_first_of("?#");
  shown += path.substr(0, query);
  if (query != std::string_view::npos) {
    shown += path[query];
    shown += hidden;
  }
  return shown;
}

std::string mask_addresses_in(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  std::size_t from = 0;
  for (std::size_t found; (found = text.find("://", from)) != std::string_view::npos;) {
    // Walks back over scheme characters but not past copied, so text already emitted, such as a
    // previous address, is never taken again.
    std::size_t start = found;
    while (start > copied && is_scheme_char(text[start - 1])) --start;
    std::size_t end = found + 3;
    if (start == found) {
      from = end;
      continue;
    }
    while (end < text.size() && !ends_address(text[end])) ++end;
    // Punctuation that ends a sentence is not part of the address.
    while (end > found + 3 && std::string_view(".,:;)").find(text[end - 1]) != std::string_view::npos)
      --end;
    out += text.substr(copied, start - copied);
    out += masked_address(text.substr(start, end - start));
    copied = from = end;
  }
  out += text.substr(copied);
  return out;
}

}  // namespace lrk
