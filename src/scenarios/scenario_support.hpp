#pragma once
// Small rules the executor's parts share: angles, elapsed time and time stamps.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "avrel/efb/records_time.hpp"

namespace avrel::scenarios::detail {

inline constexpr double rad = std::numbers::pi / 180.0;

// An angle in [0, 360).
inline double wrap360(double a) noexcept {
  double d = std::fmod(a, 360.0);
  if (d < 0) d += 360.0;
  return d >= 360.0 ? 0.0 : d;
}

// Milliseconds from `earlier` to `now`; 0 when the clock did not move on.
inline std::uint64_t elapsed(std::uint64_t now, std::uint64_t earlier) noexcept {
  return now > earlier ? now - earlier : 0;
}

inline std::string iso(std::uint64_t ms) { return efb::session::format_utc_ms(ms); }

}  // namespace avrel::scenarios::detail
