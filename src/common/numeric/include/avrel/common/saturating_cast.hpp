#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <utility>

namespace avrel::common {

// The one float-to-integer conversion of the project. A plain cast of a double
// outside the target's range is undefined behaviour; this one gives NaN as 0
// and anything out of range (infinities included) as the nearest bound.
template <std::integral Int>
  requires(!std::same_as<Int, bool>)
constexpr Int saturating_cast(double value) noexcept {
  if (std::isnan(value)) {
    return 0;
  }
  // The bounds as doubles: min is a power of two (or 0) and exact; max+1 is a
  // power of two and exact, while max itself may not be representable.
  constexpr double lowest = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double above_max =
      2.0 * static_cast<double>(Int{1} << (std::numeric_limits<Int>::digits - 1));
  if (value <= lowest) {
    return std::numeric_limits<Int>::min();
  }
  if (value >= above_max) {
    return std::numeric_limits<Int>::max();
  }
  return static_cast<Int>(value);  // truncates toward zero, now in range
}

// Integer narrowing that clamps to the target's range instead of wrapping.
template <std::integral To, std::integral From>
  requires(!std::same_as<To, bool> && !std::same_as<From, bool>)
constexpr To saturating_narrow(From value) noexcept {
  if (std::cmp_less(value, std::numeric_limits<To>::min())) {
    return std::numeric_limits<To>::min();
  }
  if (std::cmp_greater(value, std::numeric_limits<To>::max())) {
    return std::numeric_limits<To>::max();
  }
  return static_cast<To>(value);
}

}  // namespace avrel::common
