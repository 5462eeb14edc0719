#pragma once

// Every runway end of an aerodrome with the headwind and crosswind of a given
// wind, most suitable first: long enough, then more headwind, less crosswind,
// longer runway, lower designator.

#include <avrel/navdata/apt.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace avrel::navdata {

struct RunwayWind {
  std::string designator;
  std::size_t runway_index = 0;
  std::uint8_t end = 0;     // 0: first end of the row, 1: second
  double true_heading = 0;  // degrees, [0, 360)
  double headwind = 0;      // in the unit of the wind speed; negative for a tailwind
  double crosswind = 0;     // never negative
  double length_m = 0;
  bool long_enough = false;
};

std::vector<RunwayWind> runway_ends_for_wind(const AptAirport& airport, double wind_direction_deg, double wind_speed,
                                             double min_length_m);

// `runway_ends_for_wind` ranked again only when the wind, the minimum length
// or the runways (their designators and ends) differ from the last call's:
// the controller asks on every sample, and the wind seldom changes.
class RunwayWindRanking {
 public:
  const std::vector<RunwayWind>& ranked(const AptAirport& airport, double wind_direction_deg, double wind_speed,
                                        double min_length_m);
  // How many times the ends were ranked (for the tests).
  std::size_t made() const noexcept { return made_; }

 private:
  struct End {
    std::string designator;
    double lat = 0.0;
    double lon = 0.0;
  };
  bool same_runways(const AptAirport& airport) const;

  bool valid_ = false;
  double direction_deg_ = 0.0;
  double speed_ = 0.0;
  double min_length_m_ = 0.0;
  std::vector<End> ends_;
  std::vector<RunwayWind> ranked_;
  std::size_t made_ = 0;
};

}  // namespace avrel::navdata
