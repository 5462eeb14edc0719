/*
 * Converts between milliseconds since 1970-01-01 UTC and calendar text. Formatting splits the
 * count into days and a time of day and turns the days into a date; parsing reads date, clock,
 * fraction and offset, and builds the count again through days_from_civil. Both directions use
 * years that begin in March, so the leap day falls at the end of the year. Parsing uses checked
 * arithmetic on the values it reads and returns nothing instead of a wrapped number.
 */
#include "avrel/efb/records_time.hpp"

#include <fmt/format.h>

#include "avrel/efb/records_flight_plan.hpp"

namespace avrel::efb {

namespace {

// Howard Hinnant's civil-from-days on a non-negative day count, which stays
// far inside 64 bits for any u64 count of milliseconds.
struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};
Civil civil_from_days(std::int64_t z) noexcept {
  // Moves day 0 from 1970-01-01 to 0000-03-01, the start of a 400-year era of 146097 days.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<std::uint64_t>(z - era * 146097);
  // Takes out the leap days before dividing by 365. For 1970-01-01, z is 719468, era 4 and doe
  // 135080, so yoe is 369 and the March-based year is 1969.
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and 153 days span five months. Day 306 of the year gives mp 10,
  // which is January, and d = 1.
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before, so 1969 becomes 1970 here.
  return {m <= 2 ? y + 1 : y, m, d};
}

// These three return true when the result fits. The operands are copies, so `out` may be the same
// variable as an operand, as in mul(v, 10, v).
bool mul(std::int64_t a, std::int64_t b, std::int64_t& out) noexcept { return !__builtin_mul_overflow(a, b, &out); }
bool add(std::int64_t a, std::int64_t b, std::int64_t& out) noexcept { return !__builtin_add_overflow(a, b, &out); }
bool sub(std::int64_t a, std::int64_t b, std::int64_t& out) noexcept { return !__builtin_sub_overflow(a, b, &out); }

// A decimal integer, an optional leading '+', that fits 64 bits.
std::optional<std::int64_t> decimal(std::string_view s) noexcept {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // Tested after the '+' is removed, so a lone "+" is refused too. A '-' fails as a non-digit, so
  // results are never negative.
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (!mul(v, 10, v) || !add(v, c - '0', v)) return std::nullopt;
  }
  return v;
}

// Splits at the first `sep`: the piece before and the rest after.
bool split_first(std::string_view s, char sep, std::string_view& head, std::string_view& rest) noexcept {
  const auto at = s.find(sep);
  if (at == std::string_view::npos) return false;
  head = s.substr(0, at);
  rest = s.substr(at + 1);
  return true;
}

// "a<sep>b<sep>rest" as three integers, the third taking the rest.
bool three(std::string_view s, char sep, std::int64_t (&out)[3]) noexcept {
  std::string_view a;
  std::string_view b;
  std::string_view rest;
  // The second call may overwrite `rest` because its input is a copy of the view. A further
  // separator stays in the third piece and makes decimal refuse it, so "1-2-3-4" fails.
  if (!split_first(s, sep, a, rest) || !split_first(rest, sep, b, rest)) return false;
  const auto x = decimal(a);
  const auto y = decimal(b);
  const auto z = decimal(rest);
  if (!x || !y || !z) return false;
  out[0] = *x;
  out[1] = *y;
  out[2] = *z;
  return true;
}

}  // namespace

// 90123004 ms is day 1 with 3723 seconds left over, which gives "1970-01-02T01:02:03.004Z".
std::string session::format_utc_ms(std::uint64_t ms) {
  const std::uint64_t secs = ms / 1000;
  const auto days = static_cast<std::int64_t>(secs / 86400);
  const std::uint64_t rem = secs % 86400;
  const Civil c = civil_from_days(days);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", c.year, c.month, c.day, rem / 3600, rem / 60 % 60,
                     rem % 60, ms % 1000);
}

// The reverse of civil_from_days, with each step that could overflow for extreme years or days
// checked. For 1970-01-01, era is 4, yoe 369 and doe 135080, so the result is 584388 + 135080 -
// 719468 = 0.
std::optional<std::int64_t> live::days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) noexcept {
  if (month < 1 || month > 12) return std::nullopt;
  std::int64_t y = year;
  if (month <= 2 && !sub(y, 1, y)) return std::nullopt;
  std::int64_t shifted = y;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // becomes -400, giving era -1 and yoe 399.
  if (y < 0 && !sub(y, 399, shifted)) return std::nullopt;
  const std::int64_t era = shifted / 400;
  const std::int64_t yoe = y - era * 400;  // 0 to 399; |era * 400| <= |shifted|
  const std::int64_t mp = month > 2 ? month - 3 : month + 9;
  std::int64_t doy = 0;
  if (!add((153 * mp + 2) / 5, day, doy) || !sub(doy, 1, doy)) return std::nullopt;
  std::int64_t doe = 0;
  if (!add(yoe * 365 + yoe / 4 - yoe / 100, doy, doe)) return std::nullopt;
  std::int64_t days = 0;
  if (!mul(era, 146097, days) || !add(days, doe, days) || !sub(days, 719468, days)) return std::nullopt;
  return days;
}

std::optional<std::int64_t> live::parse_rfc3339_ms(std::string_view text) noexcept {
  // Trimmed first, since a leading space would otherwise be taken for the separator between date
  // and time.
  text = trim_unicode_space(text);
  const auto sep = text.find_first_of(" Tt");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string_view date = text.substr(0, sep);
  std::string_view time = text.substr(sep + 1);

  std::int64_t ymd[3];
  if (!three(date, '-', ymd)) return std::nullopt;
  if (ymd[1] < 1 || ymd[1] > 12 || ymd[2] < 1 || ymd[2] > 31) return std::nullopt;

  std::int64_t offset = 0;
  if (!time.empty() && (time.back() == 'Z' || time.back() == 'z')) {
    time.remove_suffix(1);
  } else {
    // The date is already split off, so the last sign here starts the offset. Without a sign or a
    // 'Z' the text is refused, and so is an offset without a colon, such as "+0200".
    const auto at = time.find_last_of("+-");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view hh;
    std::string_view mm;
    if (!split_first(time.substr(at + 1), ':', hh, mm)) return std::nullopt;
    const auto h = decimal(hh);
    const auto m = decimal(mm);
    if (!h || !m) return std::nullopt;
    std::int64_t hs = 0;
    std::int64_t ms = 0;
    if (!mul(*h, 3600, hs) || !mul(*m, 60, ms) || !add(hs, ms, offset)) return std::nullopt;
    // decimal gives no negative numbers, so `offset` is at least 0 here and its negation cannot
    // overflow.
    if (time[at] == '-') offset = -offset;
    time = time.substr(0, at);
  }

  std::string_view clock = time;
  std::string_view fraction;
  if (const auto dot = time.find('.'); dot != std::string_view::npos) {
    clock = time.substr(0, dot);
    fraction = time.substr(dot + 1);
  }
  std::int64_t hms[3];
  if (!three(clock, ':', hms)) return std::nullopt;
  // Second 60 is let through for leap seconds; it counts as the first second of the next minute.
  if (hms[0] >= 24 || hms[1] >= 60 || hms[2] >= 61) return std::nullopt;

  std::int64_t millis = 0;
  for (std::size_t i = 0; i < fraction.size(); ++i) {
    const char c = fraction[i];
    if (c < '0' || c > '9') return std::nullopt;
    // Digits after the third are checked but dropped without rounding: ".1239" gives 123.
    if (i < 3) millis = millis * 10 + (c - '0');
  }
  // Short fractions are padded, so ".5" becomes 500. An empty one leaves 0.
  for (std::size_t i = fraction.size(); i < 3 && !fraction.empty(); ++i) millis *= 10;

  const auto days = days_from_civil(ymd[0], ymd[1], ymd[2]);
  if (!days) return std::nullopt;
  std::int64_t seconds = 0;
  // The offset is subtracted to reach UTC: 02:00 at +02:00 is midnight.
  if (!mul(*days, 86400, seconds) || !add(seconds, hms[0] * 3600 + hms[1] * 60 + hms[2], seconds) ||
      !sub(seconds, offset, seconds)) {
    return std::nullopt;
  }
  std::int64_t result = 0;
  if (!mul(seconds, 1000, result) || !add(result, millis, result)) return std::nullopt;
  // Times before 1970 are refused.
  if (result < 0) return std::nullopt;
  return result;
}

}  // namespace avrel::efb
