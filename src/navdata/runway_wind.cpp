#include <avrel/navdata/runway_wind.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include "navdata_support.hpp"

namespace avrel::navdata {

namespace {

using detail::total_order_key;

}  // namespace

std::vector<RunwayWind> runway_ends_for_wind(const AptAirport& airport, double wind_direction_deg, double wind_speed,
                                             double min_length_m) {
  std::vector<RunwayWind> out;
  out.reserve(airport.runways.size() * 2);
  for (std::size_t i = 0; i < airport.runways.size(); ++i) {
    const AptRunway& r = airport.runways[i];
    const AptRunwayEnd& a = r.ends[0];
    const AptRunwayEnd& b = r.ends[1];
    const double length = distance_m(a.lat, a.lon, b.lat, b.lon);
    const double headings[2] = {initial_bearing_deg(a.lat, a.lon, b.lat, b.lon),
                                initial_bearing_deg(b.lat, b.lon, a.lat, a.lon)};
    for (std::uint8_t end = 0; end < 2; ++end) {
      const double d = (wind_direction_deg - headings[end]) * DEG_TO_RAD;
      out.push_back(RunwayWind{r.ends[end].designator, i, end, headings[end], std::cos(d) * wind_speed,
                               std::fabs(std::sin(d) * wind_speed), length, min_length_m <= length});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const RunwayWind& x, const RunwayWind& y) {
    if (x.long_enough != y.long_enough) {
      return x.long_enough;
    }
    if (const auto kx = total_order_key(x.headwind), ky = total_order_key(y.headwind); kx != ky) {
      return kx > ky;
    }
    if (const auto kx = total_order_key(x.crosswind), ky = total_order_key(y.crosswind); kx != ky) {
      return kx < ky;
    }
    if (const auto kx = total_order_key(x.length_m), ky = total_order_key(y.length_m); kx != ky) {
      return kx > ky;
    }
    return x.designator < y.designator;
  });
  return out;
}

}  // namespace avrel::navdata
