#include "common/wide_text.h"

namespace lrk {
namespace {

static_assert(sizeof(wchar_t) == 4, "wide strings hold UTF-32");

constexpr wchar_t replacement = 0xFFFD;

// What a lead byte starts: how many continuation bytes follow, and the
// range its first continuation byte must fall in (narrower than 80..BF
// where overlong forms, surrogates or values above U+10FFFF would begin).
struct lead_rule {
  int continuations;  // -1: the byte starts no sequence
  unsigned char low;
  unsigned char high;
};

lead_rule rule_for(unsigned char lead) {
  if (lead < 0x80) return {0, 0, 0};
  if (lead < 0xC2) return {-1, 0, 0};  // a continuation byte, or an overlong C0/C1
  if (lead < 0xE0) return {1, 0x80, 0xBF};
  if (lead == 0xE0) return {2, 0xA0, 0xBF};
  if (lead == 0xED) return {2, 0x80, 0x9F};  // not the surrogates D800..DFFF
  if (lead < 0xF0) return {2, 0x80, 0xBF};
  if (lead == 0xF0) return {3, 0x90, 0xBF};
  if (lead < 0xF4) return {3, 0x80, 0xBF};
  if (lead == 0xF4) return {3, 0x80, 0x8F};  // up to U+10FFFF
  return {-1, 0, 0};
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::wstring wide_from_utf8(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const lead_rule rule = rule_for(lead);
    if (rule.continuations < 0) {
      wide.push_back(replacement);
      ++i;
      continue;
    }
    char32_t code = rule.continuations == 0 ? lead : lead & (0x3F >> rule.continuations);
    int taken = 0;
    while (taken < rule.continuations && i + 1 + taken < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1 + taken]);
      const unsigned char low = taken == 0 ? rule.low : 0x80;
      const unsigned char high = taken == 0 ? rule.high : 0xBF;
      if (next < low || next > high) break;
      code = (code << 6) | (next & 0x3F);
      ++taken;
    }
    if (taken < rule.continuations) {
      // The lead and the continuation bytes that fit are one invalid
      // sequence; the byte that broke it starts the next.
      wide.push_back(replacement);
      i += 1 + taken;
      continue;
    }
    wide.push_back(static_cast<wchar_t>(code));
    i += 1 + taken;
  }
  return wide;
}

std::string utf8_from_wide(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    const auto c = static_cast<char32_t>(w);  // a negative value wraps above U+10FFFF
    const bool scalar = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    append_utf8(out, scalar ? c : static_cast<char32_t>(replacement));
  }
  return out;
}

}  // namespace lrk
