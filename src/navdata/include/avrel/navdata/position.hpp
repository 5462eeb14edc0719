#pragma once

// Where on an aerodrome an aircraft is (runway, stand, taxiway, near, away),
// and what changed between two samples.

#include <avrel/navdata/apt.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/taxi.hpp>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace avrel::navdata::position {

inline constexpr double STAND_RADIUS_M = 40.0;
inline constexpr double TAXIWAY_RADIUS_M = 45.0;
inline constexpr double NEAR_AERODROME_M = 8000.0;
inline constexpr double BEYOND_THRESHOLD_M = 50.0;
inline constexpr double RUNWAY_EDGE_MARGIN_M = 10.0;

struct OnRunway {
  std::string designator;
  std::size_t runway_index = 0;
  double from_threshold_m = 0.0;
  double remaining_m = 0.0;
  double lateral_m = 0.0;
};
struct AtStand {
  std::optional<std::string> name;
  std::size_t stand_index = 0;
  double distance_m = 0.0;
};
struct OnTaxiway {
  std::optional<std::string> name;
  double distance_m = 0.0;
};
struct NearAerodrome {};
struct Away {};

using GroundLocation = std::variant<OnRunway, AtStand, OnTaxiway, NearAerodrome, Away>;

struct EnteredRunway {
  std::string designator;
};
struct LeftRunway {
  std::string designator;
};
struct LeftStand {
  std::optional<std::string> name;
};
struct ArrivedAtStand {
  std::optional<std::string> name;
};
struct TaxiwayChanged {
  std::string from;
  std::string to;
};

using PositionEvent = std::variant<EnteredRunway, LeftRunway, LeftStand, ArrivedAtStand, TaxiwayChanged>;

// One airport's stands by latitude, so that the nearest stand is looked for
// only among those within STAND_RADIUS_M of the aircraft's latitude instead
// of among a large aerodrome's hundreds on every sample.
struct StandIndex {
  // The list it was made from.
  std::string ident;
  const AptStartLocation* stands = nullptr;
  std::size_t stand_count = 0;
  std::vector<std::pair<double, std::size_t>> by_latitude;  // placed stands: latitude, index
  std::vector<std::size_t> unplaced;  // stands with no position on the sphere, ascending
  // The reference point's surroundings, kept for the runways, stands and
  // reference point they were worked out from: beyond `away_term` no runway,
  // stand or the aerodrome's surroundings are in reach, so the place is Away
  // without the walk (an aircraft en route, on every sample); and the floor
  // settles most samples' nearness to the aerodrome without the exact
  // distance. Each runway's projection factor is kept too.
  struct Surroundings {
    const AptRunway* runways = nullptr;
    std::size_t runway_count = 0;
    LatLon from{};
    DistanceFloor floor{0.0, 0.0};
    double away_term = 0.0;
    std::vector<double> runway_cos;  // each runway's first end, as its projection takes it
  };
  std::optional<Surroundings> surroundings;
};

struct PositionTracker {
  std::optional<GroundLocation> last;
  StandIndex stands;
};

GroundLocation locate(const AptAirport& airport, const taxi::TaxiGraph* graph, double lat, double lon);
// The same place, looking at the stands through `stands`, which it makes
// for the airport's list when it was made for another.
GroundLocation locate(const AptAirport& airport, const taxi::TaxiGraph* graph, double lat, double lon,
                      StandIndex& stands);

std::pair<std::vector<PositionEvent>, GroundLocation> track_position(PositionTracker& tracker,
                                                                    const AptAirport& airport,
                                                                    const taxi::TaxiGraph* graph, double lat,
                                                                    double lon);

}  // namespace avrel::navdata::position
