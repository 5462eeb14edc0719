#pragma once
// Time texts of the EFB records: the fixed-width UTC text the core writes
// (2025-01-31T14:05:09.250Z) and the RFC 3339 stamps the service sends.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace avrel::efb {

namespace session {
// Milliseconds since 1970-01-01 as YYYY-MM-DDTHH:MM:SS.mmmZ, every part
// zero-padded; past year 9999 the year takes the digits it needs. Never fails.
std::string format_utc_ms(std::uint64_t ms);
}  // namespace session

namespace live {
// Days from 1970-01-01 of a proleptic Gregorian date, the day not checked
// against the month's length; none when the count does not fit 64 bits.
std::optional<std::int64_t> days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) noexcept;
// Unix milliseconds of an RFC 3339 stamp ("2026-03-01T12:00:00.5Z",
// "2026-03-01 09:00:00-03:00"); none for any other text, for a time before
// 1970 and for one whose milliseconds do not fit 64 bits.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text) noexcept;
}  // namespace live

}  // namespace avrel::efb
