// Time texts: the fixed-width UTC text for every u64, and the RFC 3339
// reader with its overflow guards.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/efb/records_time.hpp"

namespace {

namespace efb = avrel::efb;

// Checks the conversions between millisecond counts since 1970 and UTC texts in both directions,
// along with the day count for a calendar date. Tables pin ordinary values, calendar edges and
// numbers near the 64-bit limits, where the parser and the day count must give no value instead of
// a wrapped one. One far-off year goes through parser and formatter and back to tie the two
// together.
TEST(EfbTimeText, FixedWidthUtc) {
  struct Row {
    std::uint64_t ms;
    std::string_view text;
  };
  // The year has at least four digits and grows when it must: one millisecond after the last of
  // 9999 the text is a character longer.
  const std::vector<Row> rows = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1738332309250ULL, "2025-01-31T14:05:09.250Z"},
      {951782400000ULL, "2000-02-29T00:00:00.000Z"},
      {253402300799999ULL, "9999-12-31T23:59:59.999Z"},
      {253402300800000ULL, "10000-01-01T00:00:00.000Z"},
      {std::numeric_limits<std::uint64_t>::max(), "584556019-04-03T14:25:51.615Z"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(efb::session::format_utc_ms(row.ms), row.text) << row.ms;
  }
  // Texts of the four-digit years order as their times.
  EXPECT_LT(efb::session::format_utc_ms(999), efb::session::format_utc_ms(1000));
  // Crosses midnight, from 23:59:59.999 to 00:00:00.000 of the next day. Text order stops matching
  // time order at the year 10000, whose leading 1 sorts before a 9.
  EXPECT_LT(efb::session::format_utc_ms(86399999), efb::session::format_utc_ms(86400000));
}

TEST(EfbTimeText, Rfc3339Stamps) {
  const std::int64_t noon = 1772366400000LL;  // 2026-03-01T12:00:00Z
  struct Row {
    std::string_view text;
    std::optional<std::int64_t> ms;
  };
  // The offset is subtracted from the local time, so 14:30 at +02:30 is 12:00 UTC. Fraction digits
  // past the third are cut, not rounded. Days up to 31 pass in any month and roll over: February
  // 30 equals March 2, and second 60 rolls into the next minute. A zone with a colon or a Z is
  // required, and times before 1970 give no value.
  const std::vector<Row> rows = {
      {"2026-03-01T12:00:00Z", noon},
      {"2026-03-01 09:00:00-03:00", noon},
      {"2026-03-01T14:30:00+02:30", noon},
      {"  2026-03-01T12:00:00Z\n", noon},
      {"2026-03-01T12:00:00.5Z", noon + 500},
      {"2026-03-01t12:00:00.123456z", noon + 123},
      {"2026-03-01T12:00:00.Z", noon},
      {"+2026-03-01T12:00:00Z", noon},
      {"2026-02-30T00:00:00Z", 1772409600000LL},
      {"2026-03-02T00:00:00Z", 1772409600000LL},
      {"2026-03-01T23:59:60Z", 1772409600000LL},
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:00+00:00", 0},
      {"2026-03-01T12:00:00", std::nullopt},
      {"2026-03-01T12:00Z", std::nullopt},
      {"2026-03-01T12:00:00+0300", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-00-01T00:00:00Z", std::nullopt},
      {"2026-03-32T00:00:00Z", std::nullopt},
      {"2026-03-01T24:00:00Z", std::nullopt},
      {"2026-03-01T12:60:00Z", std::nullopt},
      {"2026-03-01T12:00:61Z", std::nullopt},
      {"2026-03-01T12:00:00.5aZ", std::nullopt},
      {"1969-12-31T23:59:59Z", std::nullopt},
      {"2026-03-01", std::nullopt},
      {"", std::nullopt},
      {"2026-03-01T-1:00:00Z", std::nullopt},
      // Parts that fit 64 bits but whose time does not: no time, no wrap.
      {"9223372036854775807-12-31T23:59:59Z", std::nullopt},
      {"292277026596-12-04T15:30:07Z", std::nullopt},
      {"2026-03-01T12:00:00+9223372036854775807:00", std::nullopt},
      {"2026-03-01T12:00:00-2562047788015215:00", std::nullopt},
      {"99999999999999999999-01-01T00:00:00Z", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(efb::live::parse_rfc3339_ms(row.text), row.ms) << row.text;
  }
  // The largest year that still fits gives a time, and the text made from
  // it reads back.
  const auto distant = efb::live::parse_rfc3339_ms("292277026-01-01T00:00:00Z");
  ASSERT_TRUE(distant.has_value());
  // The cast keeps the value because the parser gives none for times before 1970.
  EXPECT_EQ(efb::live::parse_rfc3339_ms(efb::session::format_utc_ms(static_cast<std::uint64_t>(*distant))), distant);
}

TEST(EfbTimeText, DaysFromCivil) {
  struct Row {
    std::int64_t y, m, d;
    std::optional<std::int64_t> days;
  };
  // Days before the epoch are negative here, unlike in the stamp parser. From 0000-03-01 at
  // -719468, 60 days back reach January 1 of the leap year 0, and 365 more give -719893. Day 20514
  // for February 30 is also March 2, in line with the stamps above.
  const std::vector<Row> rows = {
      {1970, 1, 1, 0},
      {2000, 3, 1, 11017},
      {1969, 12, 31, -1},
      {0, 3, 1, -719468},
      {-1, 1, 1, -719893},
      {2026, 2, 30, 20514},
      {2026, 13, 1, std::nullopt},
      {std::numeric_limits<std::int64_t>::max(), 12, 31, std::nullopt},
      {std::numeric_limits<std::int64_t>::min(), 1, 1, std::nullopt},
      {2026, 1, std::numeric_limits<std::int64_t>::max(), std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(efb::live::days_from_civil(row.y, row.m, row.d), row.days) << row.y << "-" << row.m << "-" << row.d;
  }
}

}  // namespace
