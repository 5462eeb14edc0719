#pragma once
// Small rules several navigation-data readers share.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <string_view>

namespace avrel::navdata::detail {

inline constexpr std::string_view LOG_TARGET = "avrel::navdata";

// IEEE 754 total order as a signed integer key (-0 below +0, NaNs at the ends).
inline std::int64_t total_order_key(double d) noexcept {
  const auto bits = std::bit_cast<std::int64_t>(d);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

inline bool all_ascii(std::string_view s) noexcept {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace avrel::navdata::detail
