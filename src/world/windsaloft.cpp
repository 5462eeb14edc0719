/*
 * Picks the wind column and altitude level closest to a given position and turns raw wind and
 * temperature values into aviation units. nearest_column selects by ground distance and the
 * nearest_level overloads by altitude. An empty result means that nothing suitable was found.
 */
#include "avrel/world/windsaloft.hpp"

#include <cmath>
#include <numbers>

#include "avrel/common/saturating_cast.hpp"

namespace avrel::world::windsaloft {
namespace {

constexpr double RADIANS = std::numbers::pi / 180.0;

template <typename L>
std::optional<L> nearest_of(const std::vector<L>& levels, double altitude_ft) {
  const L* best = nullptr;
  double best_d = 0.0;
  for (const L& l : levels) {
    const double d = std::fabs(static_cast<double>(l.altitude_ft) - altitude_ft);
    // The strict comparison keeps the earlier level on a tie.
    if (best == nullptr || d < best_d) {
      best = &l;
      best_d = d;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace

double distance_nm(double lat1, double lon1, double lat2, double lon2) noexcept {
  const double p1 = lat1 * RADIANS, p2 = lat2 * RADIANS;
  const double dp = (lat2 - lat1) * RADIANS, dl = (lon2 - lon1) * RADIANS;
  const double a = std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
  // Rounding can push the root slightly above 1, where asin would return NaN; fmin prevents that.
  return 2.0 * std::asin(std::fmin(1.0, std::sqrt(a))) * EARTH_RADIUS_NM;
}

std::optional<ColumnSample> nearest_column(const WindGrid& grid, double lat, double lon) {
  const WindColumn* best = nullptr;
  double best_d = 0.0;
  for (const WindColumn& c : grid.columns) {
    const double d = distance_nm(lat, lon, c.latitude_deg, c.longitude_deg);
    // Total order: a NaN distance sorts after every number.
    const bool closer = !std::isnan(d) && (std::isnan(best_d) || d < best_d);
    if (best == nullptr || closer) {
      best = &c;
      best_d = d;
    }
  }
  // The negated test also rejects a NaN distance. A nearest column without levels gives nothing;
  // the next one is not tried.
  if (best == nullptr || !(best_d <= COLUMN_RADIUS_NM) || best->levels.empty()) return std::nullopt;
  return ColumnSample{best->levels, best->latitude_deg, best->longitude_deg, best_d};
}

std::optional<ColumnLevel> nearest_level(const std::vector<ColumnLevel>& levels, double altitude_ft) {
  return nearest_of(levels, altitude_ft);
}

std::optional<Level> nearest_level(const std::vector<Level>& levels, double altitude_ft) {
  return nearest_of(levels, altitude_ft);
}

WindFrom wind_from(double u_ms, double v_ms) noexcept {
  // Negating both parts turns the direction the air moves to into the one it comes from: u 10, v 0
  // gives -90, then 270 degrees, at 19 knots.
  double d = std::fmod(std::atan2(-u_ms, -v_ms) * 57.29577951308232, 360.0);
  if (d < 0) d += 360.0;
  // 359.7 rounds to 360, which the remainder turns into 0.
  const auto direction = static_cast<std::uint16_t>(common::saturating_cast<std::uint16_t>(std::round(d)) % 360U);
  const auto speed = common::saturating_cast<std::uint16_t>(std::round(std::hypot(u_ms, v_ms) * 1.943844));
  return {direction, speed};
}

std::int16_t celsius_of(double kelvin) noexcept {
  return common::saturating_cast<std::int16_t>(std::round(kelvin - 273.15));
}

}  // namespace avrel::world::windsaloft
