#include <avrel/navdata/position.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace avrel::navdata::position {

namespace {

// The runway the point is on, the nearest by its lateral distance;
// `runway_cos`, when given, holds each runway's projection factor.
std::optional<OnRunway> on_runway(const AptAirport& airport, double lat, double lon,
                                  const std::vector<double>* runway_cos = nullptr) {
  // Runways first: an aircraft on a runway beside a stand is on the runway.
  std::optional<OnRunway> best;
  for (std::size_t i = 0; i < airport.runways.size(); ++i) {
    const AptRunway& r = airport.runways[i];
    const AptRunwayEnd& a = r.ends[0];
    const AptRunwayEnd& b = r.ends[1];
    // The lateral distance first: most runways of an aerodrome are far off
    // to the side, and each test below only skips, so their order is free.
    const SegmentProjection p = runway_cos != nullptr
                                    ? project_on_segment(lat, lon, a.lat, a.lon, b.lat, b.lon, (*runway_cos)[i])
                                    : project_on_segment(lat, lon, a.lat, a.lon, b.lat, b.lon);
    if (p.distance_m > r.width_m * 0.5 + RUNWAY_EDGE_MARGIN_M) {
      continue;
    }
    const double length = distance_m(a.lat, a.lon, b.lat, b.lon);
    if (!(length >= 1.0)) {
      continue;
    }
    // An end's distance matters only beyond that end.
    if ((p.fraction <= 0.0 && distance_m(lat, lon, a.lat, a.lon) > BEYOND_THRESHOLD_M) ||
        (p.fraction >= 1.0 && distance_m(lat, lon, b.lat, b.lon) > BEYOND_THRESHOLD_M)) {
      continue;
    }
    const double along = p.fraction * length;
    OnRunway candidate;
    candidate.runway_index = i;
    candidate.lateral_m = p.distance_m;
    if (along <= length / 2.0) {
      candidate.designator = a.designator;
      candidate.from_threshold_m = along;
      candidate.remaining_m = length - along;
    } else {
      candidate.designator = b.designator;
      candidate.from_threshold_m = length - along;
      candidate.remaining_m = along;
    }
    if (!best || candidate.lateral_m < best->lateral_m) {
      best = std::move(candidate);
    }
  }
  return best;
}

// The nearest stand within STAND_RADIUS_M as a walk over the stands in
// their order finds it: the first stand within reach is kept unless a
// later one is strictly nearer, so one whose distance is no number, met
// first, stays.
struct NearestStand {
  std::optional<std::size_t> index;
  double distance_m = 0.0;
  const DistanceFloor floor;
  const double beyond = DistanceFloor::term_beyond(STAND_RADIUS_M);
  double lat;
  double lon;

  NearestStand(double lat_deg, double lon_deg) noexcept : floor(lat_deg, lon_deg), lat(lat_deg), lon(lon_deg) {}

  void look_at(const AptStartLocation& s, std::size_t i) {
    // A large aerodrome has hundreds of stands, and this runs every sample:
    // the floor skips the far ones without the trigonometry.
    if (floor.term(s.lat, s.lon) > beyond) {
      return;
    }
    const double d = navdata::distance_m(lat, lon, s.lat, s.lon);
    if (d > STAND_RADIUS_M) {
      return;
    }
    if (!index || d < distance_m) {
      index = i;
      distance_m = d;
    }
  }
};

bool on_sphere(double lat, double lon) noexcept {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0;
}

// Two points on the sphere are at least their latitude difference apart
// along a meridian; the metre covers the rounding of the distance.
constexpr double kStandBandDeg = (STAND_RADIUS_M + 1.0) / (EARTH_MEAN_RADIUS_M * DEG_TO_RAD);

void index_stands(StandIndex& index, const AptAirport& airport) {
  const auto& all = airport.start_locations;
  index.ident = airport.ident;
  index.stands = all.data();
  index.stand_count = all.size();
  index.by_latitude.clear();
  index.unplaced.clear();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (on_sphere(all[i].lat, all[i].lon)) {
      index.by_latitude.emplace_back(all[i].lat, i);
    } else {
      index.unplaced.push_back(i);
    }
  }
  std::sort(index.by_latitude.begin(), index.by_latitude.end());
  index.surroundings.reset();
}

// The stand found (`stand`, at `stand_m`), else the taxiway, else the
// aerodrome's surroundings: with `kept`, the floor at the reference point
// settles them when it can, and the exact distance is taken when it cannot.
GroundLocation off_runway(const AptAirport& airport, const taxi::TaxiGraph* graph, double lat, double lon,
                          std::optional<std::size_t> stand, double stand_m,
                          const StandIndex::Surroundings* kept = nullptr) {
  if (stand) {
    return AtStand{airport.start_locations[*stand].name, *stand, stand_m};
  }

  if (graph != nullptr) {
    if (auto hit = taxi::nearest_taxiway(*graph, lat, lon); hit && hit->distance_m <= TAXIWAY_RADIUS_M) {
      return OnTaxiway{std::move(hit->name), hit->distance_m};
    }
  }

  if (kept != nullptr) {
    if (kept->floor.surely_within(lat, lon, NEAR_AERODROME_M - 1.0)) return NearAerodrome{};
    if (kept->floor.surely_beyond(lat, lon, NEAR_AERODROME_M + 1.0)) return Away{};
    return distance_m(lat, lon, kept->from.lat, kept->from.lon) < NEAR_AERODROME_M ? GroundLocation{NearAerodrome{}}
                                                                                    : GroundLocation{Away{}};
  }
  if (const auto ref = airport_reference_point(airport)) {
    if (distance_m(lat, lon, ref->lat, ref->lon) < NEAR_AERODROME_M) {
      return NearAerodrome{};
    }
  }
  return Away{};
}

// The distance from `ref` beyond which locate can only answer Away, with the
// runways' room doubled for the flat projection their test uses; infinity
// where no such bound is sure (a stand with no place, which every point
// reaches; a runway off the sphere, or too long or far for the flat
// projection to stay near the true distance; near a pole).
double reach_of(const AptAirport& airport, const StandIndex& stands, LatLon ref) {
  constexpr double none = std::numeric_limits<double>::infinity();
  constexpr double kFlatWithinM = 50'000.0;
  if (!stands.unplaced.empty() || !on_sphere(ref.lat, ref.lon) || std::fabs(ref.lat) > 80.0) return none;
  double reach = NEAR_AERODROME_M + 1.0;
  for (const AptRunway& r : airport.runways) {
    const AptRunwayEnd& a = r.ends[0];
    const AptRunwayEnd& b = r.ends[1];
    if (!on_sphere(a.lat, a.lon) || !on_sphere(b.lat, b.lon) || !std::isfinite(r.width_m)) return none;
    const double far_end = std::max(distance_m(ref.lat, ref.lon, a.lat, a.lon), distance_m(ref.lat, ref.lon, b.lat, b.lon));
    const double length = distance_m(a.lat, a.lon, b.lat, b.lon);
    if (!(far_end <= kFlatWithinM && length <= kFlatWithinM)) return none;
    const double room = std::fabs(r.width_m) * 0.5 + RUNWAY_EDGE_MARGIN_M + BEYOND_THRESHOLD_M;
    reach = std::max(reach, 2.0 * (far_end + length + room) + 1000.0);
  }
  for (const auto& placed : stands.by_latitude) {
    const AptStartLocation& s = airport.start_locations[placed.second];
    reach = std::max(reach, distance_m(ref.lat, ref.lon, s.lat, s.lon) + STAND_RADIUS_M + 1.0);
  }
  return std::isfinite(reach) ? reach : none;
}

// The surroundings of the airport's reference point, worked out again when
// what they were worked out from changed; none without a reference point.
const StandIndex::Surroundings* surroundings_of(const AptAirport& airport, StandIndex& stands) {
  const std::optional<LatLon> ref = airport_reference_point(airport);
  if (!ref) return nullptr;
  auto& kept = stands.surroundings;
  if (!kept || kept->runways != airport.runways.data() || kept->runway_count != airport.runways.size() ||
      kept->from.lat != ref->lat || kept->from.lon != ref->lon) {
    kept = StandIndex::Surroundings{airport.runways.data(), airport.runways.size(), *ref,
                                    DistanceFloor(ref->lat, ref->lon),
                                    DistanceFloor::term_beyond(reach_of(airport, stands, *ref)), {}};
    kept->runway_cos.reserve(airport.runways.size());
    for (const AptRunway& r : airport.runways) kept->runway_cos.push_back(std::cos(r.ends[0].lat * DEG_TO_RAD));
  }
  return &*kept;
}

}  // namespace

GroundLocation locate(const AptAirport& airport, const taxi::TaxiGraph* graph, double lat, double lon) {
  if (auto runway = on_runway(airport, lat, lon)) {
    return std::move(*runway);
  }
  NearestStand stand(lat, lon);
  for (std::size_t i = 0; i < airport.start_locations.size(); ++i) {
    stand.look_at(airport.start_locations[i], i);
  }
  return off_runway(airport, graph, lat, lon, stand.index, stand.distance_m);
}

GroundLocation locate(const AptAirport& airport, const taxi::TaxiGraph* graph, double lat, double lon,
                      StandIndex& stands) {
  if (!on_sphere(lat, lon)) {
    return locate(airport, graph, lat, lon);
  }
  const auto& all = airport.start_locations;
  if (stands.stands != all.data() || stands.stand_count != all.size() || stands.ident != airport.ident) {
    index_stands(stands, airport);
  }
  const StandIndex::Surroundings* kept = surroundings_of(airport, stands);
  // The taxi network, when given, is not bounded by the surroundings.
  if (kept != nullptr && graph == nullptr && kept->floor.term(lat, lon) > kept->away_term) {
    return Away{};
  }
  if (auto runway = on_runway(airport, lat, lon, kept != nullptr ? &kept->runway_cos : nullptr)) {
    return std::move(*runway);
  }
  // The stands a walk over all of them could keep, walked in their order:
  // those within the latitude band, and those with no place to measure.
  std::array<std::size_t, 64> near_buffer;
  std::vector<std::size_t> near_more;
  std::size_t near_count = 0;
  const auto keep = [&](std::size_t i) {
    if (near_count < near_buffer.size()) {
      near_buffer[near_count++] = i;
    } else {
      near_more.push_back(i);
    }
  };
  const auto from = std::lower_bound(stands.by_latitude.begin(), stands.by_latitude.end(),
                                     std::pair<double, std::size_t>{lat - kStandBandDeg, 0});
  for (auto it = from; it != stands.by_latitude.end() && it->first <= lat + kStandBandDeg; ++it) keep(it->second);
  for (const std::size_t i : stands.unplaced) keep(i);
  if (near_count == 0) {
    return off_runway(airport, graph, lat, lon, std::nullopt, 0.0, kept);
  }
  std::sort(near_buffer.begin(), near_buffer.begin() + static_cast<std::ptrdiff_t>(near_count));
  NearestStand stand(lat, lon);
  if (near_more.empty()) {
    for (std::size_t k = 0; k < near_count; ++k) stand.look_at(all[near_buffer[k]], near_buffer[k]);
  } else {
    near_more.insert(near_more.end(), near_buffer.begin(), near_buffer.end());
    std::sort(near_more.begin(), near_more.end());
    for (const std::size_t i : near_more) stand.look_at(all[i], i);
  }
  return off_runway(airport, graph, lat, lon, stand.index, stand.distance_m, kept);
}

std::pair<std::vector<PositionEvent>, GroundLocation> track_position(PositionTracker& tracker,
                                                                    const AptAirport& airport,
                                                                    const taxi::TaxiGraph* graph, double lat,
                                                                    double lon) {
  GroundLocation now = locate(airport, graph, lat, lon, tracker.stands);
  std::vector<PositionEvent> events;
  if (tracker.last) {
    const GroundLocation& last = *tracker.last;
    if (const auto* was = std::get_if<OnRunway>(&last)) {
      if (!std::holds_alternative<OnRunway>(now)) {
        events.emplace_back(LeftRunway{was->designator});
        if (const auto* stand = std::get_if<AtStand>(&now)) {
          events.emplace_back(ArrivedAtStand{stand->name});
        }
      }
    } else if (const auto* was_stand = std::get_if<AtStand>(&last)) {
      if (const auto* runway = std::get_if<OnRunway>(&now)) {
        events.emplace_back(EnteredRunway{runway->designator});
        events.emplace_back(LeftStand{was_stand->name});
      } else if (!std::holds_alternative<AtStand>(now)) {
        events.emplace_back(LeftStand{was_stand->name});
      }
    } else {
      if (const auto* runway = std::get_if<OnRunway>(&now)) {
        events.emplace_back(EnteredRunway{runway->designator});
      } else if (const auto* stand = std::get_if<AtStand>(&now)) {
        events.emplace_back(ArrivedAtStand{stand->name});
      } else if (const auto* taxiway = std::get_if<OnTaxiway>(&now)) {
        const auto* was_taxiway = std::get_if<OnTaxiway>(&last);
        if (was_taxiway != nullptr && was_taxiway->name && taxiway->name && *was_taxiway->name != *taxiway->name) {
          events.emplace_back(TaxiwayChanged{*was_taxiway->name, *taxiway->name});
        }
      }
    }
  }
  tracker.last = now;
  return {std::move(events), std::move(now)};
}

}  // namespace avrel::navdata::position
