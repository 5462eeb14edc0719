#include <avrel/copilot/picture_facts.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/geodesy.hpp>

namespace avrel::copilot::facts {

CoachAerodrome aerodrome_from_record(const navdata::AptAirport& airport, double aircraft_lat, double aircraft_lon) {
  CoachAerodrome out;
  out.icao = airport.ident;
  out.name = navdata::airport_full_name(airport);
  out.elevation_ft = airport.elevation_ft;
  if (const auto at = navdata::airport_reference_point(airport)) {
    out.distance_nm = navdata::distance_nm(aircraft_lat, aircraft_lon, at->lat, at->lon);
    out.bearing_deg = navdata::initial_bearing_deg(aircraft_lat, aircraft_lon, at->lat, at->lon);
  }
  double longest_m = -1.0;
  for (const navdata::AptRunway& runway : airport.runways) {
    for (const navdata::AptRunwayEnd& end : runway.ends) out.runways.push_back(end.designator);
    const auto& [a, b] = runway.ends;
    longest_m = std::max(longest_m, navdata::distance_m(a.lat, a.lon, b.lat, b.lon));
  }
  if (longest_m >= 0.0) out.longest = common::saturating_cast<std::int32_t>(std::round(longest_m));
  using Kind = navdata::FrequencyKind;
  if (const auto* f = airport.frequency_of_kind(Kind::tower)) out.tower_khz = f->khz;
  if (const auto* f = airport.frequency_of_kind(Kind::ground)) out.ground_khz = f->khz;
  if (const auto* f = airport.frequency_of_kind(Kind::atis)) out.atis_khz = f->khz;
  out.transition_ft = airport.transition_alt;
  return out;
}

void set_runway_in_use(CoachAerodrome& aerodrome, const navdata::AptAirport& airport, std::string_view designator) {
  aerodrome.runway = std::string(designator);
  aerodrome.runway_heading_deg.reset();
  for (const navdata::AptRunway& runway : airport.runways) {
    for (std::size_t i = 0; i < runway.ends.size(); ++i) {
      if (runway.ends[i].designator == designator) {
        aerodrome.runway_heading_deg = navdata::runway_true_heading(runway, i == 1);
        return;
      }
    }
  }
}

std::vector<NavaidFact> navaid_facts(std::span<const navdata::NearbyNavaid> navaids) {
  std::vector<NavaidFact> out;
  out.reserve(navaids.size());
  for (const navdata::NearbyNavaid& n : navaids) {
    out.push_back({n.ident, n.name, n.kind, n.frequency_khz, n.distance_nm, n.radial_deg, n.inbound_deg, n.has_dme});
  }
  return out;
}

std::vector<NavaidFact> navaid_facts(std::vector<navdata::NearbyNavaid>&& navaids) {
  std::vector<NavaidFact> out;
  out.reserve(navaids.size());
  for (navdata::NearbyNavaid& n : navaids) {
    out.push_back({std::move(n.ident), std::move(n.name), std::move(n.kind), n.frequency_khz, n.distance_nm,
                   n.radial_deg, n.inbound_deg, n.has_dme});
  }
  return out;
}

}  // namespace avrel::copilot::facts
