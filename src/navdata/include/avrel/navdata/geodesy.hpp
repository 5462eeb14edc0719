#pragma once

// The system's one model of the Earth: a sphere. Every distance, bearing and
// projection elsewhere goes through these functions so that all modules agree
// to the last digit. Positions are latitude then longitude in decimal degrees;
// distances in metres unless a name says nautical miles.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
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

// A lower bound of `distance_m` from one point, with no trigonometry per
// point: pre-filters over every target of a sample skip the exact distance
// where it cannot matter. It never exceeds `distance_m` beyond rounding that
// `surely_beyond` widens past; points it cannot bound (not finite, latitude
// beyond 90, longitude beyond 360) get 0, so they always reach the exact rule.
class DistanceFloor {
 public:
  DistanceFloor(double lat, double lon) noexcept;
  // The haversine term's floor for the point (0 to 1, monotone in distance),
  // to compare with `term_beyond`.
  // The haversine term is sin^2(dp/2) + cos(p1) cos(p2) sin^2(dl/2); each
  // factor is bounded from below: the sines by their series, cos(p2) by
  // cos(|p1| + |dp|) >= cos|p1| (1 - dp^2/2) - sin|p1| |dp| (never below 0,
  // as no latitude is beyond 90), and dl folded into [0, pi] where sin^2
  // repeats. Inline, forced: it runs once per target of every sample, and
  // gcc's -O2 otherwise keeps it a call, reloading the origin each time.
  [[gnu::always_inline]] double term(double lat, double lon) const noexcept {
    const double dp = std::fabs(lat - lat_) * DEG_TO_RAD;
    const double dl = longitude_difference(lon);
    const double sp = sine_floor(dp / 2.0);
    const double sl = sine_floor(dl / 2.0);
    const double cos_far = std::max(0.0, cos_ * (1.0 - dp * dp / 2.0) - sin_ * dp);
    const double t = sp * sp + cos_ * cos_far * sl * sl;
    // Selected, not branched on: the check passes for every target of a sample.
    return usable_ && boundable(lat, lon) ? t : 0.0;
  }
  // The term above which `distance_m` is surely over `metres`; infinity when
  // no distance is (half the circumference or more, or not a number).
  static double term_beyond(double metres) noexcept;
  // The latitude difference (degrees) beyond which `term` surely exceeds
  // `max_term`; infinity when no difference is sure to.
  static double latitude_gap_beyond(double max_term) noexcept;
  // True only when term(lat, lon) > max_term for sure, `gap_deg` being
  // `latitude_gap_beyond(max_term)`: from the latitudes alone, a few
  // operations where the term takes some thirty, so that a list's far points
  // are passed over without it.
  bool beyond_by_latitude(double lat, double lon, double gap_deg) const noexcept {
    return usable_ && boundable(lat, lon) && std::fabs(lat - lat_) > gap_deg;
  }
  // The longitude difference (radians, folded into [0, pi] as `term` folds
  // it) beyond which `term` surely exceeds `max_term` for a point within
  // `gap_deg` of the origin's latitude, `gap_deg` being
  // `latitude_gap_beyond(max_term)`; infinity when no difference is sure to.
  double longitude_gap_beyond(double max_term, double gap_deg) const noexcept;
  // True only when term(lat, lon) > max_term for sure, the gaps being those
  // two: the latitude check, widened to a box round the origin, so that a
  // list's points far in longitude alone are passed over without the term too.
  bool beyond_by_box(double lat, double lon, double gap_deg, double gap_lon) const noexcept {
    return usable_ && boundable(lat, lon) &&
           (std::fabs(lat - lat_) > gap_deg || longitude_difference(lon) > gap_lon);
  }
  // True only when distance_m(origin, point) > metres for sure.
  bool surely_beyond(double lat, double lon, double metres) const noexcept {
    return term(lat, lon) > term_beyond(metres);
  }
  // The haversine term's ceiling, the other side of `term`: the sines by
  // their arguments (sin x <= x), cos(p2) by cos|p1| + sin|p1| |dp| (and 1).
  // Infinity for points or an origin it cannot bound, so they reach the
  // exact rule. Counts over a sample's targets settle the near ones with it.
  double term_ceiling(double lat, double lon) const noexcept {
    const double dp = std::fabs(lat - lat_) * DEG_TO_RAD;
    const double dl = longitude_difference(lon);
    const double cos_near = std::min(1.0, cos_ + sin_ * dp);
    const double t = dp * dp / 4.0 + cos_ * cos_near * dl * dl / 4.0;
    return usable_ && boundable(lat, lon) ? t : std::numeric_limits<double>::infinity();
  }
  // The term below which `distance_m` is surely within `metres`; below 0
  // (nothing settled) for no distance, half the circumference or more, or
  // not a number.
  static double term_within(double metres) noexcept;
  // True only when distance_m(origin, point) <= metres for sure.
  bool surely_within(double lat, double lon, double metres) const noexcept {
    return term_ceiling(lat, lon) < term_within(metres);
  }
  // The two thresholds without trigonometry, for callers that need new ones
  // for many points on every sample: never below `term_beyond`, never above
  // `term_within` (x - x^3/6 <= sin x <= x, with twice the margin on the near
  // side), so they settle a little less, never wrongly. Past an angle of one
  // radian they settle nothing.
  static double term_beyond_quick(double metres) noexcept {
    const double angle = metres / EARTH_DIAMETER_M;
    if (!(angle < 1.0)) {
      return std::numeric_limits<double>::infinity();
    }
    if (angle <= 0.0) {
      return 1e-300;
    }
    return angle * angle * (1.0 + 1e-6) + 1e-300;
  }
  static double term_within_quick(double metres) noexcept {
    const double angle = metres / EARTH_DIAMETER_M;
    if (!(angle > 0.0 && angle < 1.0)) {
      return -1.0;
    }
    const double low = angle - angle * angle * angle / 6.0;
    return low * low * (1.0 - 2e-6);
  }

 private:
  static bool boundable(double lat, double lon) noexcept { return std::fabs(lat) <= 90.0 && std::fabs(lon) <= 360.0; }
  // sin(x) >= x - x^3/6 for x >= 0; not below 0 on the [0, pi/2] used here.
  static double sine_floor(double x) noexcept { return std::max(0.0, x - x * x * x / 6.0); }
  // The longitude difference from the origin in radians, folded into [0, pi]
  // where sin^2(dl/2) repeats (points beyond 360 are not boundable anyway).
  [[gnu::always_inline]] double longitude_difference(double lon) const noexcept {
    constexpr double pi = 3.141592653589793;
    double dl = std::fabs(lon - lon_) * DEG_TO_RAD;
    dl = dl > 2.0 * pi ? dl - 2.0 * pi : dl;
    return std::max(0.0, std::min(dl, 2.0 * pi - dl));
  }

  double lat_ = 0.0;
  double lon_ = 0.0;
  double cos_ = 0.0;  // of |latitude|
  double sin_ = 0.0;  // of |latitude|
  bool usable_ = false;
};

// std::fmod(x, 360.0), bit for bit: within two turns either side the
// remainder is x itself or x less or plus one turn, each exact (the operands
// are within a factor of two), so the library call is left for the rest.
inline double remainder_of_turn(double x) noexcept {
  // The sign follows x, a zero remainder of a negative x included.
  if (x >= 0.0 && x < 720.0) return x < 360.0 ? x : x - 360.0;
  if (x < 0.0 && x > -720.0) return x > -360.0 ? x : -(-x - 360.0);
  return std::fmod(x, 360.0);
}

// Initial true bearing from the first point to the second, in [0, 360).
double initial_bearing_deg(double lat1, double lon1, double lat2, double lon2) noexcept;
// A position with its latitude's sine and cosine, worked out once where one
// point takes many bearings (the aircraft to every nearby aid and back).
struct BearingPoint {
  double lat = 0.0;
  double lon = 0.0;
  double sin_lat = 0.0;
  double cos_lat = 0.0;
};
BearingPoint bearing_point(double lat, double lon) noexcept;
// The same bearing as above, to the last bit, from the points' kept sines.
double initial_bearing_deg(const BearingPoint& from, const BearingPoint& to) noexcept;
// Both initial bearings between two points, `from` to `to` first, each equal
// to `initial_bearing_deg`'s to the last bit: the two share the longitude
// difference's sine and cosine (of opposite sign, exactly).
struct BearingPair {
  double there = 0.0;
  double back = 0.0;
};
BearingPair bearings_both_ways(const BearingPoint& from, const BearingPoint& to) noexcept;
// `distance_nm` between the two points, to the last bit, from their kept cosines.
double distance_nm(const BearingPoint& a, const BearingPoint& b) noexcept;

// The point reached along a great circle; none when any input or the result
// is not a usable position.
std::optional<LatLon> destination_point(double lat, double lon, double bearing_deg, double distance_nm) noexcept;

// The same in two steps, for one start and bearing moved by many distances:
// the trigonometry of the start and the bearing once, then each distance.
// destination_point(destination_start(lat, lon, b), d) is exactly
// destination_point(lat, lon, b, d).
struct DestinationStart {
  double lat = 0.0;
  double lon = 0.0;
  double bearing_deg = 0.0;
  double sin_lat = 0.0;
  double cos_lat = 0.0;
  double sin_bearing = 0.0;
  double cos_bearing = 0.0;
};
DestinationStart destination_start(double lat, double lon, double bearing_deg) noexcept;
std::optional<LatLon> destination_point(const DestinationStart& start, double distance_nm) noexcept;

// Projection of a point onto a short segment in the flat approximation around
// the segment start (origin and cos-latitude factor taken from the start).
struct SegmentProjection {
  double fraction = 0.0;    // t, clamped to [0, 1]
  double distance_m = 0.0;  // from the point to the point at t
};
SegmentProjection project_on_segment(double lat, double lon, double start_lat, double start_lon, double end_lat,
                                     double end_lon) noexcept;
// The same, given the start's cos-latitude factor, std::cos(start_lat *
// DEG_TO_RAD), worked out once for a segment projected on every sample.
SegmentProjection project_on_segment(double lat, double lon, double start_lat, double start_lon, double end_lat,
                                     double end_lon, double start_cos) noexcept;

double segment_distance_m(double lat, double lon, double start_lat, double start_lon, double end_lat,
                          double end_lon) noexcept;

// The position when both numbers are finite and within ±90 / ±180 (limits included).
std::optional<LatLon> checked_position(double lat, double lon) noexcept;

// The VHF air band as the system counts it: 118000 to 136990 kHz inclusive.
constexpr bool in_airband(std::uint32_t frequency_khz) noexcept {
  return frequency_khz >= 118000U && frequency_khz <= 136990U;
}

}  // namespace avrel::navdata
