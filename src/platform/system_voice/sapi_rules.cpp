/*
 * Turns Windows language identifiers into locale names and a speed factor into a small
 * whole-number rate. An attribute string is cut to its first entry, parsed as hexadecimal and
 * looked up in the table. An identifier or attribute that yields no locale gives an empty string.
 */
#include <avrel/platform/system_voice.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

#include <avrel/common/saturating_cast.hpp>

namespace avrel::platform::system_voice::sapi {

std::string locale_for_lcid(std::uint32_t lcid) {
  switch (lcid) {
    case 0x0409: return "en-US";
    case 0x0809: return "en-GB";
    case 0x0C09: return "en-AU";
    case 0x1009: return "en-CA";
    case 0x1809: return "en-IE";
    case 0x4009: return "en-IN";
    case 0x040A:
    case 0x0C0A: return "es-ES";
    case 0x080A: return "es-MX";
    case 0x240A: return "es-CO";
    case 0x2C0A: return "es-AR";
    case 0x340A: return "es-CL";
    case 0x380A: return "es-UY";
    case 0x540A: return "es-US";
    default: break;
  }
  // The low ten bits of an LCID are its primary language, so 0x1409 gives 0x09 and falls back to
  // plain "en".
  if ((lcid & 0x3FF) == 0x09) return "en";
  if ((lcid & 0x3FF) == 0x0A) return "es";
  return {};
}

std::string locale_of_language_attribute(std::string_view attribute) {
  std::string_view first = attribute.substr(0, attribute.find(';'));
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!first.empty() && blank(first.front())) first.remove_prefix(1);
  while (!first.empty() && blank(first.back())) first.remove_suffix(1);
  if (!first.empty() && first.front() == '+') first.remove_prefix(1);
  if (first.empty()) return {};
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), value, 16);
  // The whole entry must be hexadecimal: "409;9" gives en-US, while "0x409" stops at the x and
  // gives nothing.
  if (ec != std::errc{} || end != first.data() + first.size()) return {};
  return locale_for_lcid(value);
}

std::int32_t rate_for_speed(float speed) {
  const float scaled = (speed - 1.0f) * 10.0f;
  const float rounded = std::round(scaled);  // halves away from zero
  // Saturating before the clamp keeps a huge speed from overflowing the integer. 1.25 scales to
  // 2.5 and gives 3; 0.5 scales to -5 and gives -3.
  const auto rate = common::saturating_cast<std::int32_t>(static_cast<double>(rounded));
  return std::clamp(rate, -3, 3);
}

}  // namespace avrel::platform::system_voice::sapi
