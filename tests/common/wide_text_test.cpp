// UTF-8 to wide text and back: valid sequences of every length and at every
// boundary, and the one rule for broken input (each invalid sequence, in
// Unicode's "maximal subpart" sense, becomes one U+FFFD).
#include <gtest/gtest.h>

#include <string>

#include "common/wide_text.h"

using namespace std::string_literals;

namespace {

constexpr wchar_t fffd = 0xFFFD;

struct decoding {
  const char* name;
  std::string utf8;
  std::wstring wide;
};

void PrintTo(const decoding& d, std::ostream* out) { *out << d.name; }

class utf8_decoding : public ::testing::TestWithParam<decoding> {};

TEST_P(utf8_decoding, gives_the_code_points_or_one_replacement_per_invalid_sequence) {
  EXPECT_EQ(lrk::wide_from_utf8(GetParam().utf8), GetParam().wide);
}

const decoding valid[] = {
    {"empty", "", L""},
    {"ascii", "Cam 1", L"Cam 1"},
    {"nul_kept", "a\0b"s, L"a\0b"s},
    {"one_byte_highest", "\x7F", L"\x7F"},
    {"two_bytes_lowest", "\xC2\x80", L"\x80"},
    {"two_bytes", "\xC3\xA9", L"\xE9"},
    {"two_bytes_highest", "\xDF\xBF", L"\x7FF"},
    {"three_bytes_lowest", "\xE0\xA0\x80", L"\x800"},
    {"three_bytes", "\xE2\x82\xAC", L"\x20AC"},
    {"below_the_surrogates", "\xED\x9F\xBF", L"\xD7FF"},
    {"above_the_surrogates", "\xEE\x80\x80", L"\xE000"},
    {"three_bytes_highest", "\xEF\xBF\xBF", L"\xFFFF"},
    {"four_bytes_lowest", "\xF0\x90\x80\x80", L"\x10000"},
    {"four_bytes", "\xF0\x9F\x8E\xA5", L"\x1F3A5"},
    {"four_bytes_highest", "\xF4\x8F\xBF\xBF", L"\x10FFFF"},
    {"mixed", "Cam\xC3\xA9ra \xE2\x82\xAC\xF0\x9F\x8E\xA5", L"Cam\xE9ra \x20AC\x1F3A5"},
};
INSTANTIATE_TEST_SUITE_P(valid, utf8_decoding, ::testing::ValuesIn(valid),
                         [](const auto& info) { return std::string(info.param.name); });

const decoding broken[] = {
    // Bytes that start no sequence: one replacement each.
    {"stray_continuation", "a\x80z", {L'a', fffd, L'z'}},
    {"two_stray_continuations", "\x80\xBF", {fffd, fffd}},
    {"byte_ff", "\xFF", {fffd}},
    {"byte_f5", "\xF5\x80\x80\x80", {fffd, fffd, fffd, fffd}},
    // Overlong forms: the lead starts no valid sequence with that follower.
    {"overlong_nul_c0", "\xC0\x80", {fffd, fffd}},
    {"overlong_c1", "\xC1\xBF", {fffd, fffd}},
    {"overlong_three_bytes", "\xE0\x80\xAF", {fffd, fffd, fffd}},
    {"overlong_four_bytes", "\xF0\x80\x80\xAF", {fffd, fffd, fffd, fffd}},
    // Surrogates encoded in UTF-8 (CESU), and values above U+10FFFF.
    {"high_surrogate", "\xED\xA0\x80", {fffd, fffd, fffd}},
    {"low_surrogate", "\xED\xBF\xBF", {fffd, fffd, fffd}},
    {"above_10ffff", "\xF4\x90\x80\x80", {fffd, fffd, fffd, fffd}},
    // Truncated sequences: the valid start is one replacement, and the byte
    // that cut it short is read again on its own.
    {"two_bytes_cut_at_the_end", "a\xC3", {L'a', fffd}},
    {"three_bytes_cut_at_the_end", "\xE2\x82", {fffd}},
    {"four_bytes_cut_at_the_end", "\xF0\x9F\x8E", {fffd}},
    {"cut_by_ascii", "\xF0\x9F\x8Ez", {fffd, L'z'}},
    {"cut_by_a_new_lead", "\xE2\x82\xE2\x82\xAC", {fffd, L'\x20AC'}},
    {"cut_by_a_lead_that_starts_nothing", "\xE2\xC0", {fffd, fffd}},
    // Unicode's own example of the practice (Table 3-8).
    {"unicode_example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     {L'a', fffd, fffd, fffd, L'b', fffd, L'c', fffd, fffd, L'd'}},
};
INSTANTIATE_TEST_SUITE_P(broken, utf8_decoding, ::testing::ValuesIn(broken),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(utf8_encoding, writes_every_length_and_reads_back_the_same) {
  const std::wstring text = {L'A',    L'\0',   0x7F,   0x80,    0x7FF,  0x800,
                             0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF};
  const std::string utf8 = lrk::utf8_from_wide(text);
  EXPECT_EQ(utf8, "A\0\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
                  "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"s);
  EXPECT_EQ(lrk::wide_from_utf8(utf8), text);
}

TEST(utf8_encoding, replaces_what_is_no_unicode_scalar_value) {
  const std::wstring text = {L'a', 0xD800, 0xDFFF, 0x110000, static_cast<wchar_t>(-1), L'z'};
  EXPECT_EQ(lrk::utf8_from_wide(text), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
}

}  // namespace
