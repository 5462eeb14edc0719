#include <avrel/navdata/position.hpp>

namespace avrel::navdata::position {

GroundLocation locate(const AptAirport& airport, const taxi::TaxiGraph* graph, double lat, double lon) {
  // Runways first: an aircraft on a runway beside a stand is on the runway.
  std::optional<OnRunway> best;
  for (std::size_t i = 0; i < airport.runways.size(); ++i) {
    const AptRunway& r = airport.runways[i];
    const AptRunwayEnd& a = r.ends[0];
    const AptRunwayEnd& b = r.ends[1];
    const double length = distance_m(a.lat, a.lon, b.lat, b.lon);
    if (!(length >= 1.0)) {
      continue;
    }
    const SegmentProjection p = project_on_segment(lat, lon, a.lat, a.lon, b.lat, b.lon);
    if (p.distance_m > r.width_m * 0.5 + RUNWAY_EDGE_MARGIN_M) {
      continue;
    }
    const double d_a = distance_m(lat, lon, a.lat, a.lon);
    const double d_b = distance_m(lat, lon, b.lat, b.lon);
    if ((p.fraction <= 0.0 && d_a > BEYOND_THRESHOLD_M) || (p.fraction >= 1.0 && d_b > BEYOND_THRESHOLD_M)) {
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
  if (best) {
    return std::move(*best);
  }

  std::optional<std::size_t> stand;
  double stand_d = 0.0;
  // A large aerodrome has hundreds of stands, and this runs every sample: the
  // floor skips the far ones without the trigonometry.
  const DistanceFloor floor(lat, lon);
  const double beyond_stand = DistanceFloor::term_beyond(STAND_RADIUS_M);
  for (std::size_t i = 0; i < airport.start_locations.size(); ++i) {
    const AptStartLocation& s = airport.start_locations[i];
    if (floor.term(s.lat, s.lon) > beyond_stand) {
      continue;
    }
    const double d = distance_m(lat, lon, s.lat, s.lon);
    if (d > STAND_RADIUS_M) {
      continue;
    }
    if (!stand || d < stand_d) {
      stand = i;
      stand_d = d;
    }
  }
  if (stand) {
    return AtStand{airport.start_locations[*stand].name, *stand, stand_d};
  }

  if (graph != nullptr) {
    if (auto hit = taxi::nearest_taxiway(*graph, lat, lon); hit && hit->distance_m <= TAXIWAY_RADIUS_M) {
      return OnTaxiway{std::move(hit->name), hit->distance_m};
    }
  }

  if (const auto ref = airport_reference_point(airport)) {
    if (distance_m(lat, lon, ref->lat, ref->lon) < NEAR_AERODROME_M) {
      return NearAerodrome{};
    }
  }
  return Away{};
}

std::pair<std::vector<PositionEvent>, GroundLocation> track_position(PositionTracker& tracker,
                                                                    const AptAirport& airport,
                                                                    const taxi::TaxiGraph* graph, double lat,
                                                                    double lon) {
  GroundLocation now = locate(airport, graph, lat, lon);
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
