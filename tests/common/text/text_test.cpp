/*
 * Feeds tables of byte strings and single code points to the UTF-8 helpers and checks that their
 * answers agree with one another. Malformed input is seen two ways, by walking it with
 * next_code_point and by rewriting it with replace_invalid, and is_valid_utf8 must match the
 * second. Encoding is then checked by decoding what append_utf8 wrote.
 */
#include <avrel/common/text.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace avrel::common::text {
namespace {

struct Walk {
  const char* name;
  std::string_view bytes;
  // Can hold more U+FFFD than the replaced text: "a\xE2\x82" walks to three points, since each
  // stray byte counts, but is rewritten with one U+FFFD.
  std::vector<char32_t> points;  // what a walk of next_code_point yields
  std::string_view replaced;     // what replace_invalid gives
};

// One row per kind of sequence: the walk steps one byte past every byte that
// does not begin a well-formed sequence, while replacement folds each maximal
// ill-formed subpart into one U+FFFD.
const Walk kWalks[] = {
    {"empty", "", {}, ""},
    {"ascii", "EGLL", {'E', 'G', 'L', 'L'}, "EGLL"},
    {"two bytes", "\xC3\xA9", {0xE9}, "\xC3\xA9"},
    {"three bytes", "\xE2\x82\xAC", {0x20AC}, "\xE2\x82\xAC"},
    {"four bytes", "\xF0\x9F\x9B\xAB", {0x1F6EB}, "\xF0\x9F\x9B\xAB"},
    {"highest scalar", "\xF4\x8F\xBF\xBF", {0x10FFFF}, "\xF4\x8F\xBF\xBF"},
    {"last before surrogates", "\xED\x9F\xBF", {0xD7FF}, "\xED\x9F\xBF"},
    {"U+FFFD itself", "\xEF\xBF\xBD", {0xFFFD}, "\xEF\xBF\xBD"},
    {"overlong two-byte lead", "\xC0\xAF", {0xFFFD, 0xFFFD}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"overlong three bytes", "\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD},
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD},
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD},
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"lead F5", "\xF5\x80", {0xFFFD, 0xFFFD}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"lone continuation", "a\x80" "b", {'a', 0xFFFD, 'b'}, "a\xEF\xBF\xBD" "b"},
    {"truncated at end", "a\xE2\x82", {'a', 0xFFFD, 0xFFFD}, "a\xEF\xBF\xBD"},
    {"truncated before ascii", "\xF0\x9F\x9B" "A", {0xFFFD, 0xFFFD, 0xFFFD, 'A'}, "\xEF\xBF\xBD" "A"},
    {"lead then lead", "\xC3\xC3\xA9", {0xFFFD, 0xE9}, "\xEF\xBF\xBD\xC3\xA9"},
};

TEST(Utf8Walk, DecodesAndReplacesEachKindOfSequence) {
  for (const Walk& w : kWalks) {
    SCOPED_TRACE(w.name);
    std::vector<char32_t> got;
    for (std::size_t i = 0; i < w.bytes.size();) {
      const std::size_t before = i;
      got.push_back(next_code_point(w.bytes, i));
      // The loop has no increment of its own, so a call that left i in place would never end; the
      // ASSERT leaves the test instead.
      ASSERT_GT(i, before);
      ASSERT_LE(i, w.bytes.size());
    }
    EXPECT_EQ(got, w.points);
    EXPECT_EQ(replace_invalid(w.bytes), w.replaced);
    // A U+FFFD that was already in the input is valid, so validity is derived from unchanged bytes
    // and not from the points walked.
    EXPECT_EQ(is_valid_utf8(w.bytes), replace_invalid(w.bytes) == w.bytes);
  }
}

TEST(Utf8Walk, SequenceLengthIsZeroPastTheEnd) {
  EXPECT_EQ(sequence_length("ab", 2), 0U);
  EXPECT_EQ(sequence_length("\xE2\x82\xAC", 0), 3U);
  // Zero also means that no sequence begins here: offset 1 is a continuation byte.
  EXPECT_EQ(sequence_length("\xE2\x82\xAC", 1), 0U);
}

TEST(Utf8Encode, RoundTripsEveryLengthBoundary) {
  // Both sides of each change in length, plus the neighbours of the surrogate range, D7FF and
  // E000.
  for (const char32_t cp : {char32_t{0}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
                            char32_t{0xD7FF}, char32_t{0xE000}, char32_t{0xFFFF}, char32_t{0x10000},
                            char32_t{0x10FFFF}}) {
    SCOPED_TRACE(static_cast<unsigned>(cp));
    // Made anew for each code point, because append_utf8 adds to what is there and the decoding
    // below starts at 0.
    std::string out;
    append_utf8(out, cp);
    ASSERT_TRUE(is_valid_utf8(out));
    std::size_t i = 0;
    EXPECT_EQ(next_code_point(out, i), cp);
    EXPECT_EQ(i, out.size());
  }
}

}  // namespace
}  // namespace avrel::common::text
