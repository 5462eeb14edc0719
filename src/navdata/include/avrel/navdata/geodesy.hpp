#pragma once

// The system's one model of the Earth: a sphere. Every distance, bearing and
// projection elsewhere goes through these functions so that all modules agree
// to the last digit. Positions are latitude then longitude in decimal degrees;
// distances in metres unless a name says nautical miles.

#include <cstdint>
#include <optional>

namespace avrel::navdata {

inline constexpr double DEG_TO_RAD = 0.017453292519943295;
inline constexpr double RAD_TO_DEG = 57.29577951308232;
inline constexpr double EARTH_DIAMETER_M = 12742017.6;
inline constexpr double EARTH_MEAN_RADIUS_M = 6371008.8;
inline constexpr double METRES_PER_NM = 1852.0;
// Metres per degree of the flat approximation used on an aerodrome.
inline constexpr double FLAT_METRES_PER_DEGREE = 111195.0;
// A squared segment length at or below this is treated as a point.
inline constexpr double DEGENERATE_SEGMENT = 2.220446049250313e-16;

struct LatLon {
  double lat = 0.0;
  double lon = 0.0;
  friend bool operator==(const LatLon&, const LatLon&) = default;
};

// Great-circle distance (haversine). Symmetric; identical points give 0.
double distance_m(double lat1, double lon1, double lat2, double lon2) noexcept;
double distance_nm(double lat1, double lon1, double lat2, double lon2) noexcept;

// Initial true bearing from the first point to the second, in [0, 360).
double initial_bearing_deg(double lat1, double lon1, double lat2, double lon2) noexcept;

// The point reached along a great circle; none when any input or the result
// is not a usable position.
std::optional<LatLon> destination_point(double lat, double lon, double bearing_deg, double distance_nm) noexcept;

// Projection of a point onto a short segment in the flat approximation around
// the segment start (origin and cos-latitude factor taken from the start).
struct SegmentProjection {
  double fraction = 0.0;    // t, clamped to [0, 1]
  double distance_m = 0.0;  // from the point to the point at t
};
SegmentProjection project_on_segment(double lat, double lon, double start_lat, double start_lon, double end_lat,
                                     double end_lon) noexcept;

double segment_distance_m(double lat, double lon, double start_lat, double start_lon, double end_lat,
                          double end_lon) noexcept;

// The position when both numbers are finite and within ±90 / ±180 (limits included).
std::optional<LatLon> checked_position(double lat, double lon) noexcept;

// The VHF air band as the system counts it: 118000 to 136990 kHz inclusive.
constexpr bool in_airband(std::uint32_t frequency_khz) noexcept {
  return frequency_khz >= 118000U && frequency_khz <= 136990U;
}

}  // namespace avrel::navdata
