#include "fact_forms.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include <fmt/compile.h>
#include <fmt/format.h>

#include <avrel/common/saturating_cast.hpp>

namespace avrel::copilot::facts::forms {
namespace {

// -0.04 with one decimal would read "-0.0".
double no_negative_zero(double v, double step) noexcept { return std::fabs(v) < step / 2 ? 0.0 : v; }

// A block writes some hundred numbers per question: integers without a
// format string to read, a zero-padded width for those never negative.
std::string padded(std::uint64_t v, std::size_t width) {
  const fmt::format_int digits(v);
  std::string out(digits.size() < width ? width - digits.size() : 0, '0');
  out.append(digits.data(), digits.size());
  return out;
}

// One or two decimals by scaling, where that rounds as the exact decimal
// expansion does: the scaled value off a half by far more than the scaling's
// error (below a million, under 1e-8). Nothing near a half, nothing large,
// and no value that would read as a negative zero: those take fmt's exact path.
std::optional<std::string> quick_fixed(double v, int decimals) {
  const double scale = decimals == 1 ? 10.0 : 100.0;
  const double magnitude = std::fabs(v);
  if (!(magnitude < 1e6)) return std::nullopt;
  const double scaled = magnitude * scale;
  const double whole_part = std::floor(scaled);
  const double fraction = scaled - whole_part;
  if (std::fabs(fraction - 0.5) < 1e-6) return std::nullopt;
  const auto units = static_cast<std::uint64_t>(whole_part) + (fraction > 0.5 ? 1U : 0U);
  if (units == 0 && std::signbit(v)) return std::nullopt;
  const auto per = static_cast<std::uint64_t>(scale);
  std::string out = std::signbit(v) ? "-" : "";
  out += fmt::format_int(units / per).c_str();
  out += '.';
  out += padded(units % per, static_cast<std::size_t>(decimals));
  return out;
}

}  // namespace

std::int64_t rounded(double v) noexcept { return common::saturating_cast<std::int64_t>(std::round(v)); }
std::string whole(double v) { return fmt::format_int(rounded(v)).str(); }
std::string one_decimal(double v) {
  v = no_negative_zero(v, 0.1);
  if (auto quick = quick_fixed(v, 1)) return std::move(*quick);
  return fmt::format(FMT_COMPILE("{:.1f}"), v);
}
std::string two_decimals(double v) {
  v = no_negative_zero(v, 0.01);
  if (auto quick = quick_fixed(v, 2)) return std::move(*quick);
  return fmt::format(FMT_COMPILE("{:.2f}"), v);
}
std::string angle3(double v) {
  std::int64_t a = rounded(v) % 360;
  if (a < 0) a += 360;
  return padded(static_cast<std::uint64_t>(a), 3);
}
std::string distance(double v) { return v < 10.0 ? one_decimal(v) : whole(v); }
std::string signed_whole(double v) {
  const std::int64_t r = rounded(v);
  return r < 0 ? fmt::format_int(r).str() : "+" + fmt::format_int(r).str();
}
std::string integer(std::int64_t v) { return fmt::format_int(v).str(); }
std::string integer3(std::uint64_t v) { return padded(v, 3); }
std::string padded_whole(double v) {
  const std::int64_t r = common::saturating_cast<std::int64_t>(std::nearbyint(v));
  // The sign takes one of the three places.
  return r < 0 ? fmt::format(FMT_COMPILE("{:03}"), r) : padded(static_cast<std::uint64_t>(r), 3);
}
std::string code4(std::int64_t v) {
  return v < 0 ? fmt::format(FMT_COMPILE("{:04}"), v) : padded(static_cast<std::uint64_t>(v), 4);
}
std::string frequency(std::uint32_t khz) {
  std::string out = fmt::format_int(khz / 1000).str();
  out += '.';
  out += padded(khz % 1000, 3);
  return out;
}
std::string plain(double v) { return fmt::format(FMT_COMPILE("{}"), v == 0.0 ? 0.0 : v); }

}  // namespace avrel::copilot::facts::forms
