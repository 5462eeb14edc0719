#include <avrel/navdata/geodesy.hpp>

#include "distance_cosines.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace avrel::navdata {

double detail::distance_m_with_cosines(double lat1, double lon1, double cos_lat1, double lat2, double lon2,
                                       double cos_lat2) noexcept {
  const double dp = (lat2 - lat1) * DEG_TO_RAD;
  const double dl = (lon2 - lon1) * DEG_TO_RAD;
  const double sp = std::sin(dp / 2.0);
  const double sl = std::sin(dl / 2.0);
  double a = sp * sp + cos_lat1 * cos_lat2 * sl * sl;
  // Rounding can push a just past 1 for nearly antipodal points, where asin
  // would give NaN; the true value there is 1.
  a = std::min(a, 1.0);
  return std::asin(std::sqrt(a)) * EARTH_DIAMETER_M;
}

double distance_m(double lat1, double lon1, double lat2, double lon2) noexcept {
  return detail::distance_m_with_cosines(lat1, lon1, std::cos(lat1 * DEG_TO_RAD), lat2, lon2,
                                         std::cos(lat2 * DEG_TO_RAD));
}

double distance_nm(double lat1, double lon1, double lat2, double lon2) noexcept {
  return distance_m(lat1, lon1, lat2, lon2) / METRES_PER_NM;
}

namespace {
constexpr double kPi = 3.141592653589793;
}  // namespace

DistanceFloor::DistanceFloor(double lat, double lon) noexcept
    : lat_(lat), lon_(lon), usable_(boundable(lat, lon)) {
  if (usable_) {
    cos_ = std::max(0.0, std::cos(std::fabs(lat) * DEG_TO_RAD));
    sin_ = std::sin(std::fabs(lat) * DEG_TO_RAD);
  }
}

double DistanceFloor::term_beyond(double metres) noexcept {
  const double angle = metres / EARTH_DIAMETER_M;
  if (!(angle < kPi / 2.0)) {
    return std::numeric_limits<double>::infinity();
  }
  if (angle <= 0.0) {
    return 1e-300;
  }
  const double s = std::sin(angle);
  // Far wider than the rounding of either side, far narrower than any
  // distance a rule tells apart.
  return s * s * (1.0 + 1e-6) + 1e-300;
}

double DistanceFloor::latitude_gap_beyond(double max_term) noexcept {
  // The term is at least sine_floor(dp / 2)^2. For x = dp / 2 up to 1,
  // x - x^3/6 >= 5x/6, so past 1.25 sqrt(max_term) the square exceeds
  // max_term by 8 %, far beyond any rounding; from 1 to pi/2 (dp is at most
  // pi between boundable latitudes) the floor stays above 0.83, its square
  // above 0.69.
  if (!(max_term >= 0.0 && max_term < 0.68)) {
    return std::numeric_limits<double>::infinity();
  }
  const double half = 1.25 * std::sqrt(max_term);
  if (!(half <= 1.0)) {
    return std::numeric_limits<double>::infinity();
  }
  return 2.0 * half / DEG_TO_RAD;
}

double DistanceFloor::longitude_gap_beyond(double max_term, double gap_deg) const noexcept {
  // Within the band, the term's floor of cos(p2) is at least its value at the
  // band's edge (it only falls as dp grows): the weight of sine_floor(dl/2)^2
  // is at least cos|p1| times that. Then, as for the latitude, past
  // 1.25 sqrt(max_term / weight) the square exceeds max_term by 8 %: far
  // beyond any rounding while the edge's factor stays above a thousandth, and
  // no term this small underflows. dl/2 is at most pi/2, where the floor
  // still rises.
  const double g = gap_deg * DEG_TO_RAD;
  if (!usable_ || !(max_term > 1e-100) || !(g < kPi)) {
    return std::numeric_limits<double>::infinity();
  }
  const double cos_far = cos_ * (1.0 - g * g / 2.0) - sin_ * g;
  if (!(cos_far > 1e-3)) {
    return std::numeric_limits<double>::infinity();
  }
  const double half = 1.25 * std::sqrt(max_term / (cos_ * cos_far));
  if (!(half <= 1.0)) {
    return std::numeric_limits<double>::infinity();
  }
  return 2.0 * half;
}

double DistanceFloor::term_within(double metres) noexcept {
  const double angle = metres / EARTH_DIAMETER_M;
  if (!(angle > 0.0 && angle < kPi / 2.0)) {
    return -1.0;
  }
  const double s = std::sin(angle);
  // The same margin as `term_beyond`, on the near side.
  return s * s * (1.0 - 1e-6);
}

BearingPoint bearing_point(double lat, double lon) noexcept {
  const double p = lat * DEG_TO_RAD;
  return {lat, lon, std::sin(p), std::cos(p)};
}

double initial_bearing_deg(const BearingPoint& from, const BearingPoint& to) noexcept {
  const double dl = (to.lon - from.lon) * DEG_TO_RAD;
  const double y = std::sin(dl) * to.cos_lat;
  const double x = from.cos_lat * to.sin_lat - from.sin_lat * to.cos_lat * std::cos(dl);
  const double theta = std::atan2(y, x) * RAD_TO_DEG;
  return remainder_of_turn(theta + 360.0);
}

BearingPair bearings_both_ways(const BearingPoint& from, const BearingPoint& to) noexcept {
  // The way back's difference is the exact negation of this one, and the
  // library's sine is odd and its cosine even to the last bit.
  const double dl = (to.lon - from.lon) * DEG_TO_RAD;
  const double sin_dl = std::sin(dl);
  const double cos_dl = std::cos(dl);
  const double y = sin_dl * to.cos_lat;
  const double x = from.cos_lat * to.sin_lat - from.sin_lat * to.cos_lat * cos_dl;
  const double y_back = -sin_dl * from.cos_lat;
  const double x_back = to.cos_lat * from.sin_lat - to.sin_lat * from.cos_lat * cos_dl;
  return {remainder_of_turn(std::atan2(y, x) * RAD_TO_DEG + 360.0),
          remainder_of_turn(std::atan2(y_back, x_back) * RAD_TO_DEG + 360.0)};
}

double distance_nm(const BearingPoint& a, const BearingPoint& b) noexcept {
  return detail::distance_m_with_cosines(a.lat, a.lon, a.cos_lat, b.lat, b.lon, b.cos_lat) / METRES_PER_NM;
}

double initial_bearing_deg(double lat1, double lon1, double lat2, double lon2) noexcept {
  return initial_bearing_deg(bearing_point(lat1, lon1), bearing_point(lat2, lon2));
}

DestinationStart destination_start(double lat, double lon, double bearing_deg) noexcept {
  DestinationStart s;
  s.lat = lat;
  s.lon = lon;
  s.bearing_deg = bearing_deg;
  if (std::isfinite(bearing_deg)) {
    const double theta = bearing_deg * DEG_TO_RAD;
    const double p1 = lat * DEG_TO_RAD;
    s.sin_lat = std::sin(p1);
    s.cos_lat = std::cos(p1);
    s.sin_bearing = std::sin(theta);
    s.cos_bearing = std::cos(theta);
  }
  return s;
}

std::optional<LatLon> destination_point(const DestinationStart& s, double distance_nm_) noexcept {
  if (!std::isfinite(s.bearing_deg) || !std::isfinite(distance_nm_)) {
    return std::nullopt;
  }
  const double delta = distance_nm_ * METRES_PER_NM / EARTH_MEAN_RADIUS_M;
  const double l1 = s.lon * DEG_TO_RAD;
  const double p2 = std::asin(s.sin_lat * std::cos(delta) + s.cos_lat * std::sin(delta) * s.cos_bearing);
  const double l2 = l1 + std::atan2(s.sin_bearing * std::sin(delta) * s.cos_lat, std::cos(delta) - s.sin_lat * std::sin(p2));
  const double out_lat = p2 * RAD_TO_DEG;
  const double out_lon = std::fmod(l2 * RAD_TO_DEG + 540.0, 360.0) - 180.0;
  return checked_position(out_lat, out_lon);
}

std::optional<LatLon> destination_point(double lat, double lon, double bearing_deg, double distance_nm_) noexcept {
  return destination_point(destination_start(lat, lon, bearing_deg), distance_nm_);
}

SegmentProjection project_on_segment(double lat, double lon, double start_lat, double start_lon, double end_lat,
                                     double end_lon) noexcept {
  return project_on_segment(lat, lon, start_lat, start_lon, end_lat, end_lon, std::cos(start_lat * DEG_TO_RAD));
}

SegmentProjection project_on_segment(double lat, double lon, double start_lat, double start_lon, double end_lat,
                                     double end_lon, double start_cos) noexcept {
  const double k = start_cos;
  const double dn = (end_lat - start_lat) * FLAT_METRES_PER_DEGREE;
  const double de = (end_lon - start_lon) * k * FLAT_METRES_PER_DEGREE;
  const double pn = (lat - start_lat) * FLAT_METRES_PER_DEGREE;
  const double pe = (lon - start_lon) * k * FLAT_METRES_PER_DEGREE;
  const double l2 = dn * dn + de * de;
  double t = 0.0;
  if (l2 > DEGENERATE_SEGMENT) {
    t = std::clamp((pn * dn + pe * de) / l2, 0.0, 1.0);
  }
  const double en = pn - t * dn;
  const double ee = pe - t * de;
  return {t, std::sqrt(en * en + ee * ee)};
}

double segment_distance_m(double lat, double lon, double start_lat, double start_lon, double end_lat,
                          double end_lon) noexcept {
  return project_on_segment(lat, lon, start_lat, start_lon, end_lat, end_lon).distance_m;
}

std::optional<LatLon> checked_position(double lat, double lon) noexcept {
  if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90.0 || std::fabs(lon) > 180.0) {
    return std::nullopt;
  }
  return LatLon{lat, lon};
}

}  // namespace avrel::navdata
