#include "fact_forms.hpp"

#include <cmath>

#include <fmt/format.h>

#include <avrel/common/saturating_cast.hpp>

namespace avrel::copilot::facts::forms {
namespace {

// -0.04 with one decimal would read "-0.0".
double no_negative_zero(double v, double step) noexcept { return std::fabs(v) < step / 2 ? 0.0 : v; }

}  // namespace

std::int64_t rounded(double v) noexcept { return common::saturating_cast<std::int64_t>(std::round(v)); }
std::string whole(double v) { return fmt::format("{}", rounded(v)); }
std::string one_decimal(double v) { return fmt::format("{:.1f}", no_negative_zero(v, 0.1)); }
std::string two_decimals(double v) { return fmt::format("{:.2f}", no_negative_zero(v, 0.01)); }
std::string angle3(double v) {
  std::int64_t a = rounded(v) % 360;
  if (a < 0) a += 360;
  return fmt::format("{:03}", a);
}
std::string distance(double v) { return v < 10.0 ? one_decimal(v) : whole(v); }
std::string signed_whole(double v) { return fmt::format("{:+}", rounded(v)); }
std::string integer(std::int64_t v) { return fmt::format("{}", v); }
std::string integer3(std::uint64_t v) { return fmt::format("{:03}", v); }
std::string padded_whole(double v) {
  return fmt::format("{:03}", common::saturating_cast<std::int64_t>(std::nearbyint(v)));
}
std::string code4(std::int64_t v) { return fmt::format("{:04}", v); }
std::string frequency(std::uint32_t khz) { return fmt::format("{}.{:03}", khz / 1000, khz % 1000); }
std::string plain(double v) { return fmt::format("{}", v == 0.0 ? 0.0 : v); }

}  // namespace avrel::copilot::facts::forms
