/*
 * Ranks both ends of an airport's runways for a given wind, and remembers the last ranking.
 * runway_ends_for_wind computes and sorts afresh; RunwayWindRanking::ranked calls it only when the
 * wind, the minimum length or the runway ends differ from those stored beside the previous result.
 */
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

// Each runway yields two entries, one per landing direction. Wind from 270 at 20 on heading 240
// gives 30 degrees off, so headwind 17.3 and crosswind 10; the opposite end gets headwind -17.3, a
// tailwind, with the same crosswind.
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
  // Long enough runways come first, then more headwind, less crosswind, greater length, and last
  // the designator. Keys are compared because a NaN under plain < would break the strict ordering
  // the sort relies on.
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

// ends_ is flat, two entries per runway, so entry 5 is end 1 of runway 2. The size test must come
// first, as it keeps that indexing in range.
bool RunwayWindRanking::same_runways(const AptAirport& airport) const {
  if (ends_.size() != airport.runways.size() * 2) {
    return false;
  }
  for (std::size_t i = 0; i < ends_.size(); ++i) {
    const AptRunwayEnd& e = airport.runways[i / 2].ends[i % 2];
    // Bit for bit, so a position that is not a number compares equal to itself.
    if (ends_[i].designator != e.designator || std::bit_cast<std::uint64_t>(ends_[i].lat) != std::bit_cast<std::uint64_t>(e.lat) ||
        std::bit_cast<std::uint64_t>(ends_[i].lon) != std::bit_cast<std::uint64_t>(e.lon)) {
      return false;
    }
  }
  return true;
}

// The reference points at a member, so a later call that ranks again overwrites what it shows.
const std::vector<RunwayWind>& RunwayWindRanking::ranked(const AptAirport& airport, double wind_direction_deg,
                                                         double wind_speed, double min_length_m) {
  const auto same = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
  if (valid_ && same(direction_deg_, wind_direction_deg) && same(speed_, wind_speed) &&
      same(min_length_m_, min_length_m) && same_runways(airport)) {
    return ranked_;
  }
  ranked_ = runway_ends_for_wind(airport, wind_direction_deg, wind_speed, min_length_m);
  // The snapshot copies just the fields same_runways compares; a field that starts to influence
  // the ranking has to be added in both places.
  ends_.clear();
  for (const AptRunway& r : airport.runways) {
    for (const AptRunwayEnd& e : r.ends) ends_.push_back(End{e.designator, e.lat, e.lon});
  }
  direction_deg_ = wind_direction_deg;
  speed_ = wind_speed;
  min_length_m_ = min_length_m;
  valid_ = true;
  ++made_;
  return ranked_;
}

}  // namespace avrel::navdata
