#pragma once
// Winds aloft as the instructor samples them: the grid of columns built from
// a GFS answer, the nearest column to a position, the nearest level to an
// altitude, and the one conversion from wind components to direction, speed
// and temperature that both forecast sources share.

#include <cstdint>
#include <optional>
#include <vector>

#include "avrel/world/records.hpp"

namespace avrel::world {

struct ColumnLevel {
  std::uint32_t altitude_ft = 0;
  std::uint16_t pressure_hpa = 0;  // the isobaric level it came from
  std::uint16_t direction_true_deg = 0;
  std::uint16_t speed_kt = 0;
  std::int16_t temperature_c = 0;
  bool operator==(const ColumnLevel&) const = default;
};

struct WindColumn {
  std::vector<ColumnLevel> levels;  // ascending by altitude
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;  // -180 up to but excluding 180
};

struct WindGrid {
  std::vector<WindColumn> columns;  // one per grid point, in the field's point order
  std::int64_t run_unix_s = 0;
  std::int64_t valid_unix_s = 0;
  double south = 0.0, north = 0.0, west = 0.0, east = 0.0;  // the box asked for
};

struct ColumnSample {
  std::vector<ColumnLevel> levels;
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
  double distance_nm = 0.0;
};

namespace windsaloft {

inline constexpr double COLUMN_RADIUS_NM = 15.0;
inline constexpr double EARTH_RADIUS_NM = 3440.065;

// Great-circle distance by the haversine formula.
double distance_nm(double lat1, double lon1, double lat2, double lon2) noexcept;

// The nearest column within 15 NM that has a level; the first on ties.
std::optional<ColumnSample> nearest_column(const WindGrid& grid, double lat, double lon);

// The level whose altitude is nearest; the first on ties; none when empty.
std::optional<ColumnLevel> nearest_level(const std::vector<ColumnLevel>& levels, double altitude_ft);
std::optional<Level> nearest_level(const std::vector<Level>& levels, double altitude_ft);

// Direction the wind blows from (degrees true, 0 to 359) and speed (knots)
// of the eastward and northward components in m/s.
struct WindFrom {
  std::uint16_t direction_true_deg = 0;
  std::uint16_t speed_kt = 0;
};
WindFrom wind_from(double u_ms, double v_ms) noexcept;
// Kelvin to whole degrees Celsius, clamped to 16 bits.
std::int16_t celsius_of(double kelvin) noexcept;

}  // namespace windsaloft
}  // namespace avrel::world
